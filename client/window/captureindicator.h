#pragma once

#include <QLabel>

// The title bar's sign that the camera or the microphone is in use, as long
// as any page holds one of them.
class CaptureIndicator : public QLabel
{
    Q_OBJECT

public:
    explicit CaptureIndicator(QWidget *parent);

    static QString textFor(bool camera, bool microphone);

private:
    void onChanged(bool camera, bool microphone);
};
