// The update dialog as the main window runs it, on Windows: the check goes to
// the API origin of the environment, the offer is downloaded into the data
// folder and the installer is started through the platform layer. Prints
// "key=value" lines; with the argument "click" it presses the action label
// once it offers "install", as a user would for a "tip" offer.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "clicklabel.h"
#include "dirgetter.h"
#include "updatewidget.h"

namespace {

void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", key.toUtf8().constData(), value.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool click = app.arguments().value(1) == QLatin1String("click");
    print(QStringLiteral("datadir"), DirGetter().getDataDir());

    QWidget window;
    auto *dialog = new UpdateWidget(&window);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &UpdateWidget::destructUpdateWidget, &app, [&app, dialog] {
        print(QStringLiteral("done"), QStringLiteral("1"));
        dialog->hide();
        dialog->deleteLater();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&poll, dialog, click] {
        auto *label = dialog->findChild<ClickLabel *>(QStringLiteral("actionLabel"));
        if (!label || label->property("propertyValue").toString() != QLatin1String("install"))
            return;
        poll.stop();
        print(QStringLiteral("ready"), label->text());
        if (!click)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &release);
    });
    poll.start(50);

    QTimer::singleShot(150000, &app, [] {
        print(QStringLiteral("timeout"), QStringLiteral("1"));
        QCoreApplication::exit(3);
    });
    return app.exec();
}
