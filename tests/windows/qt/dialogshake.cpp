// The dialog base on Windows: a dialog shown over a window, modal (exec) or,
// with the argument "modeless", not. The window system's activation messages
// reach nativeEvent; the program reports how many WM_NCACTIVATE messages the
// dialog got and whether it shook. With "flash" it asks the system to flash
// the dialog's caption, which is what Windows does when the user clicks the
// window that the dialog blocks; otherwise it waits for a real click (the
// test's) on the window. Prints "key=value" lines.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <windows.h>

#include "customdialogbase.h"

namespace {

void print(const char *key, long long value)
{
    std::printf("%s=%lld\n", key, value);
    std::fflush(stdout);
}

class NcActivateCounter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_NCACTIVATE && msg->hwnd == m_dialog)
            ++count;
        return false;
    }
    HWND m_dialog = nullptr;
    int count = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool modeless = arguments.contains(QLatin1String("modeless"));
    const bool flash = arguments.contains(QLatin1String("flash"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("blocked window"));
    window.setGeometry(40, 40, 500, 400);
    window.show();

    CustomDialogBase dialog(&window);
    dialog.setWindowTitle(QStringLiteral("modal dialog"));
    dialog.setGeometry(300, 300, 300, 200);

    NcActivateCounter counter;
    app.installNativeEventFilter(&counter);

    QPoint origin;
    bool moved = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (dialog.isVisible() && dialog.pos() != origin)
            moved = true;
    });

    QTimer::singleShot(300, &app, [&] {
        counter.m_dialog = reinterpret_cast<HWND>(dialog.winId());
        origin = dialog.pos();
        watch.start(5);
        const QRect frame = window.frameGeometry();
        std::printf("ready=1\nclick.x=%d\nclick.y=%d\n", frame.x() + 60, frame.y() + 80);
        std::fflush(stdout);
        if (flash) {
            FLASHWINFO info = {};
            info.cbSize = sizeof info;
            info.hwnd = counter.m_dialog;
            info.dwFlags = FLASHW_CAPTION;
            info.uCount = 4;
            info.dwTimeout = 40;
            ::FlashWindowEx(&info);
        }
        QTimer::singleShot(flash ? 1500 : 4000, &app, [&] {
            print("ncactivate", counter.count);
            print("shook", moved ? 1 : 0);
            print("modal", dialog.isModal() ? 1 : 0);
            dialog.done(0);
            QCoreApplication::quit();
        });
    });

    if (modeless) {
        dialog.show();
        return app.exec();
    }
    dialog.exec();
    return 0;
}
