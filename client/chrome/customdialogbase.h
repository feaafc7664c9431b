#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>

class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace Ui {
class CustomDialogBase;
}

// Base of the client's own dialogs: frameless and translucent, paints its own
// shadow, body, border and red strip, drags from anywhere on its background,
// ignores Escape, and shakes while modal when the window it blocks is clicked.
class CustomDialogBase : public QDialog
{
    Q_OBJECT

public:
    explicit CustomDialogBase(QWidget *parent = nullptr);
    ~CustomDialogBase() override;

    void setTitle(const QString &title, const QString &styleSheet);
    void setCloseButtonPixmap(const QPixmap &pixmap);

protected slots:
    virtual void onClose();
    void onDialogPromptFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

    virtual void dialogPrompt();

private:
    friend class BlockedClickFilter;

    bool takesActivationBursts() const;
    void countActivation();

    Ui::CustomDialogBase *ui;
    QPoint m_pressPos;
    QElapsedTimer m_elapsedTimer;
    bool m_dragging;
    bool m_prompting;

    static qint64 s_lastNcActivate;
    static int s_ncActivateCount;
};
