#pragma once

#include <QWidget>

namespace Ui {
class ErrorPage;
}

// The client's own page for a web page that keeps crashing. Drawn natively:
// it needs no renderer, which is what failed, and knows nothing of the
// bridge.
class ErrorPage : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorPage(QWidget *parent = nullptr);
    ~ErrorPage() override;

signals:
    void retryClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::ErrorPage *ui;
};
