#pragma once

#include <QWidget>

class QWebEngineView;

namespace Ui {
class Page_StudyCenter;
}

// Page 0 of the main window: the service's login page, and after sign-in
// the web application's study centre.
class Page_StudyCenter : public QWidget
{
    Q_OBJECT

public:
    explicit Page_StudyCenter(QWidget *parent = nullptr);
    ~Page_StudyCenter() override;

    void loadLoginPage();

    QWebEngineView *view() const { return m_view; }

private:
    Ui::Page_StudyCenter *ui;
    QWebEngineView *m_view;
};
