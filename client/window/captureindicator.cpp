/*
 * Turns the combined device use that CaptureState announces into a short text, and shows the label
 * only while there is something to say. The constructor subscribes first and then applies the
 * current value itself.
 */
#include "captureindicator.h"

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
    // The signal tells of changes only, so a label made while a device is already in use would
    // stay blank without this call.
    onChanged(state->inUse());
}

QString CaptureIndicator::textFor(const CaptureState::Use &use)
{
    QStringList parts;
    if (use.camera && use.microphone)
        parts << QStringLiteral("摄像头和麦克风使用中");
    else if (use.camera)
        parts << QStringLiteral("摄像头使用中");
    else if (use.microphone)
        parts << QStringLiteral("麦克风使用中");
    if (use.screen)
        parts << QStringLiteral("屏幕共享中");
    // Camera and screen together give "● 摄像头使用中 · 屏幕共享中"; no use gives an empty text, which makes
    // onChanged() hide the label.
    return parts.isEmpty() ? QString() : QStringLiteral("● ") + parts.join(QStringLiteral(" · "));
}

void CaptureIndicator::onChanged(const CaptureState::Use &use)
{
    const QString text = textFor(use);
    setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
}
