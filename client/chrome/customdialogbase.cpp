#include "customdialogbase.h"
#include "ui_customdialogbase.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <cmath>

#include "activationburst.h"
#include "appimages.h"
#include "compositing.h"
#include "nativeactivation.h"

qint64 CustomDialogBase::s_lastNcActivate = -300;
int CustomDialogBase::s_ncActivateCount = 0;

// X11 sends a click on a blocked window to that window, not to the modal
// dialog, so the press and release are picked up application-wide and
// counted for the dialog that blocks it.
class BlockedClickFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override
    {
        Q_UNUSED(result)
        quint32 window = 0;
        if (!NativeActivation::readXcbButton(eventType, message, &window))
            return false;
        auto *dialog = qobject_cast<CustomDialogBase *>(QApplication::activeModalWidget());
        if (!dialog || QApplication::activePopupWidget())
            return false;
        QWidget *target = QWidget::find(static_cast<WId>(window));
        if (!target || isOwnedBy(target, dialog))
            return false;
        if (dialog->takesActivationBursts())
            dialog->countActivation();
        return false;
    }

private:
    // The dialog's own windows (itself, its popups) are not blocked by it.
    static bool isOwnedBy(QWidget *widget, const QWidget *dialog)
    {
        for (; widget; widget = widget->parentWidget()) {
            if (widget == dialog)
                return true;
        }
        return false;
    }
};

CustomDialogBase::CustomDialogBase(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::CustomDialogBase)
    , m_pressPos(0, 0)
    , m_dragging(false)
    , m_prompting(false)
{
    ui->setupUi(this);

    setTitle(QString(), QStringLiteral("color: #000000;"));
    // The square icon: the task switcher shrinks the banner logo to a strip.
    setWindowIcon(loadAppIcon());
    setAttribute(Qt::WA_TranslucentBackground);
    if (Compositing *compositing = Compositing::instance())
        connect(compositing, &Compositing::activeChanged, this, qOverload<>(&QWidget::update));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ui->closeBtn->setFocusPolicy(Qt::NoFocus);
    ui->closeBtn->setAccessibleName(QStringLiteral("关闭"));
    setCloseButtonPixmap(QPixmap(QStringLiteral("app-res/img/update_close.png")));
    connect(ui->closeBtn, &QAbstractButton::clicked, this, &CustomDialogBase::onClose);

    static BlockedClickFilter blockedClickFilter;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(&blockedClickFilter);

    m_elapsedTimer.start();
}

CustomDialogBase::~CustomDialogBase()
{
    delete ui;
}

void CustomDialogBase::setTitle(const QString &title, const QString &styleSheet)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(13);
    ui->title->setText(title);
    ui->title->setFont(font);
    ui->title->setStyleSheet(styleSheet);
    setWindowTitle(title);
}

void CustomDialogBase::setCloseButtonPixmap(const QPixmap &pixmap)
{
    ui->closeBtn->setPixmap(pixmap);
}

void CustomDialogBase::onClose()
{
    reject();
}

void CustomDialogBase::onDialogPromptFinished()
{
    m_prompting = false;
}

void CustomDialogBase::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->pos();
    m_dragging = true;
}

void CustomDialogBase::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_dragging = false;
}

void CustomDialogBase::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(pos() + (event->pos() - m_pressPos));
}

void CustomDialogBase::keyPressEvent(QKeyEvent *event)
{
    // Only the dialog's own buttons close it.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void CustomDialogBase::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const int s = 10;
    const int w = width();
    const int h = height();

    QPainter painter(this);
    // Without compositing the transparent pixels show black: the shadow is
    // then drawn over white, as it would look on a light desktop.
    if (!Compositing::isActive())
        painter.fillRect(rect(), Qt::white);
    QColor color(0, 0, 0);
    for (int i = 0; i < s; ++i) {
        const int d = s - i;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRect(d, d, w - 2 * d, h - 2 * d);
        color.setAlpha(static_cast<int>(30 - 10 * std::sqrt(static_cast<double>(i))));
        painter.setPen(color);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(QStringLiteral("#CCCCCC")), 1));
    painter.drawRect(s, s, w - 2 * s, h - 2 * s);
    painter.fillRect(QRect(s, s, w - 2 * s + 1, 2), QColor(QStringLiteral("#FA4747")));
}

bool CustomDialogBase::takesActivationBursts() const
{
    // sender() is set while the dialog runs one of its own slots.
    return isWindow() && isModal() && !sender();
}

void CustomDialogBase::countActivation()
{
    // One monotonic clock for every dialog, so that the class-wide last time
    // stays comparable from one dialog to the next.
    const qint64 now = m_elapsedTimer.msecsSinceReference() + m_elapsedTimer.elapsed();
    if (ActivationBurst::count(now, s_lastNcActivate, s_ncActivateCount)) {
        dialogPrompt();
    }
}

bool CustomDialogBase::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    NativeActivation::NcActivate ncActivate;
    if (NativeActivation::readWindowsNcActivate(eventType, message, &ncActivate)
        && takesActivationBursts()
        && (ncActivate.lParam == 0 || ncActivate.lParam == 1)) {
        countActivation();
        if (ncActivate.wParam == 0 && result)
            *result = 1;
        return true;
    }
    quint32 window = 0;
    if (NativeActivation::readXcbFocusChange(eventType, message, &window)
        && window == static_cast<quint32>(internalWinId()) && takesActivationBursts()) {
        // Counted but left to Qt, which keeps the focus on the dialog.
        countActivation();
    }
    return QDialog::nativeEvent(eventType, message, result);
}

void CustomDialogBase::dialogPrompt()
{
    if (m_prompting)
        return;
    m_prompting = true;

    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(500);
    const QPoint origin = frameGeometry().topLeft();
    const QSize size = geometry().size();
    static const int offsets[] = {-3, 6, -6, 6, -6, 6, -6, 6, -6, 6, 0};
    for (int step = 0; step <= 10; ++step) {
        const int k = offsets[step];
        animation->setKeyValueAt(step / 10.0, QRect(origin + QPoint(k, k), size));
    }
    connect(animation, &QAbstractAnimation::finished, this,
            &CustomDialogBase::onDialogPromptFinished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
