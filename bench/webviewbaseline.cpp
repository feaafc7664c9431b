// The least a program can do to show the login page: one QWebEngineView.
//   bench_webview URL [SWITCH...]  show the page until killed; the switches
//                                  go to the web engine
//   bench_webview --quit  start the application object and end at once
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "--quit") == 0)
        return 0;
    QWebEngineView view;
    view.resize(1280, 720);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
