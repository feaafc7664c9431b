#pragma once

#include <QWidget>

namespace Ui {
class Page_Replay;
}

// A replay page of its own; replays open in the live-room page instead, so
// nothing creates this one.
class Page_Replay : public QWidget
{
    Q_OBJECT

public:
    explicit Page_Replay(QWidget *parent = nullptr);
    ~Page_Replay() override;

private:
    Ui::Page_Replay *ui;
};
