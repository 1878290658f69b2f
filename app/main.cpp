#include <QApplication>
#include <QMainWindow>

#include "app/logging/message_handler.h"

int main(int argc, char** argv) {
    pelmar::install_logging();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QApplication::setApplicationName(QStringLiteral("Pelmar"));
    QApplication::setApplicationVersion(QStringLiteral("0.8.1"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelmar PDF Editor"));
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
