#include "captureindicator.h"

#include "capturestate.h"

CaptureIndicator::CaptureIndicator(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("captureIndicator"));
    // A red dot before the words, as meeting apps mark a live device.
    setStyleSheet(QStringLiteral(
        "QLabel#captureIndicator { color: #FFFFFF; background-color: rgba(229,57,53,0.9); "
        "border-radius: 11px; padding: 0 10px; font: 12px \"Microsoft YaHei\"; }"));
    setFixedHeight(22);
    CaptureState *state = CaptureState::instance();
    connect(state, &CaptureState::changed, this, &CaptureIndicator::onChanged);
    onChanged(state->cameraInUse(), state->microphoneInUse());
}

QString CaptureIndicator::textFor(bool camera, bool microphone)
{
    if (camera && microphone)
        return QStringLiteral("● 摄像头和麦克风使用中");
    if (camera)
        return QStringLiteral("● 摄像头使用中");
    if (microphone)
        return QStringLiteral("● 麦克风使用中");
    return QString();
}

void CaptureIndicator::onChanged(bool camera, bool microphone)
{
    const QString text = textFor(camera, microphone);
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}
