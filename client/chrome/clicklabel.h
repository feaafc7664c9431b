#pragma once

#include <QLabel>

class QMouseEvent;

// A label that reports any mouse release on it; receivers tell their labels
// apart by the pointer that the signal carries.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickLabel(QWidget *parent = nullptr);

signals:
    void clickLabel(ClickLabel *object);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
