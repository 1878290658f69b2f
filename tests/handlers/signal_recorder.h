#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QStringList>

namespace pelmar::test {

// Records the names of every signal an object declares beyond QObject's, in emission order, so a test can
// compare the whole sequence a command emits (including "nothing at all").
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    explicit SignalRecorder(QObject* watched) {
        const QMetaObject* meta = watched->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                connect(watched, meta->method(i), this, slot);
            }
        }
    }

    QStringList names;

public slots:
    void record() {
        names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
    }
};

}  // namespace pelmar::test
