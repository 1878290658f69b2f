#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>

class QJsonObject;

// Asks the account service whether a newer release exists for this platform ("linux-x64"). The request runs
// on the global thread pool; the completion, the signal and the callback run on the GUI thread. The checker
// keeps nothing between checks. The process-wide checker lives until exit; tests make their own.
namespace pelmar {

class ApiClient;

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct CheckResult {
        bool update_available = false;
        bool mandatory = false;
        QString latest_version;
        QString current_version;  // the version the check sent
        QString min_supported;
        QString download_url;
        QString release_notes;
        qint64 file_size = 0;
        QString checksum_sha256;
        QString release_date;
        QString error;  // the transport's text on failure (every other field but current_version at default)
    };

    using CheckDone = std::function<void(const CheckResult&)>;

    // `client` is not owned and must outlive the checker's requests.
    explicit UpdateChecker(ApiClient* client, QObject* parent = nullptr);

    // The process-wide checker over ApiClient::instance().
    static UpdateChecker* instance();

    // The program's version as the application sets it.
    static QString current_version();
    // The platform text the check sends.
    static QString platform();

    // Reads the fields of a check reply into a result that already holds the current version. A missing
    // member reads as false, empty or 0; "file_size" may be a JSON number or a text of digits, else 0.
    static void fill_from_reply(const QJsonObject& reply, CheckResult& result);

public slots:
    // Sends {"version", "platform"} to "/update/check.php". On completion emits update_available when the
    // check succeeded and reports an update, then calls `done` with the result in every case.
    void check_async(CheckDone done = {});

signals:
    void update_available(const pelmar::UpdateChecker::CheckResult& r);

private:
    ApiClient* client_;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::UpdateChecker::CheckResult)
