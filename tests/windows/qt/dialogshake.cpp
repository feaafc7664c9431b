// The dialog base on Windows: a dialog over a window, modal (exec) or, with
// "modeless", not, gets a run of WM_NCACTIVATE messages through the real
// window procedure, as Windows sends them when it flashes a modal dialog
// whose blocked owner was clicked:
//   dialogshake <count> <gap ms> [modeless]
// Wine neither flashes a dialog for such a click nor sends more than one
// message for FlashWindowEx, so the run is sent here. Prints what the
// dialog answered, how many messages reached the application and whether
// the dialog shook, as "key=value" lines.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <windows.h>

#include "customdialogbase.h"

namespace {

class NcActivateCounter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_NCACTIVATE && msg->hwnd == dialog)
            ++count;
        return false;
    }
    HWND dialog = nullptr;
    int count = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int messages = arguments.value(1).toInt();
    const int gapMs = arguments.value(2).toInt();
    const bool modeless = arguments.contains(QLatin1String("modeless"));

    QWidget window;
    window.setGeometry(40, 40, 500, 400);
    window.show();

    CustomDialogBase dialog(&window);
    dialog.setGeometry(300, 300, 300, 200);

    NcActivateCounter counter;
    app.installNativeEventFilter(&counter);

    QPoint origin;
    bool moved = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (dialog.pos() != origin)
            moved = true;
    });

    QStringList results;
    int sent = 0;
    QTimer burst;
    QObject::connect(&burst, &QTimer::timeout, &app, [&] {
        // Flashing toggles the caption: active, inactive, active ...
        const WPARAM active = (sent % 2 == 0) ? TRUE : FALSE;
        results << QString::number(::SendMessageW(counter.dialog, WM_NCACTIVATE, active, 0));
        if (++sent == messages)
            burst.stop();
    });

    QTimer::singleShot(300, &app, [&] {
        counter.dialog = reinterpret_cast<HWND>(dialog.winId());
        origin = dialog.pos();
        watch.start(5);
        burst.start(gapMs);
        QTimer::singleShot(gapMs * messages + 800, &app, [&] {
            std::printf("modal=%d\nncactivate=%d\nresults=%s\nshook=%d\nback=%d\n", dialog.isModal() ? 1 : 0,
                        counter.count, results.join(QLatin1Char(',')).toUtf8().constData(), moved ? 1 : 0,
                        dialog.pos() == origin ? 1 : 0);
            std::fflush(stdout);
            // Wine's X11 driver takes seconds to tear a GUI process down;
            // everything is said, so the process ends here.
            ::ExitProcess(0);
        });
    });

    if (modeless) {
        dialog.show();
        return app.exec();
    }
    dialog.exec();
    return 0;
}
