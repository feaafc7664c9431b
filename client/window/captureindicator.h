#pragma once

#include <QLabel>

#include "capturestate.h"

// The title bar's sign that the camera, the microphone or the screen is in
// use, as long as any page holds one of them.
class CaptureIndicator : public QLabel
{
    Q_OBJECT

public:
    explicit CaptureIndicator(QWidget *parent);

    static QString textFor(const CaptureState::Use &use);

private:
    void onChanged(const CaptureState::Use &use);
};
