#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace Ui {
class Page_LiveRoom;
}

// Page 1 of the main window: one live lesson or replay at a time.
class Page_LiveRoom : public QWidget
{
    Q_OBJECT

public:
    explicit Page_LiveRoom(QWidget *parent = nullptr);
    ~Page_LiveRoom() override;

    void enterPage(QString url);
    void leavePage();

    QWebEngineView *view() const { return m_view; }
    // The address the open lesson or replay was asked for (its page may
    // have gone on since); empty while none is open.
    QUrl openedUrl() const { return m_view ? m_openedUrl : QUrl(); }

private:
    Ui::Page_LiveRoom *ui;
    QWebEngineView *m_view;
    QUrl m_openedUrl;
};
