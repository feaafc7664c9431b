#pragma once

#include <QUrl>
#include <QWebEngineView>

class QWebChannel;

// The view both pages show: plug-ins on, the bridge published as "cpp" to
// trusted documents only (BridgePage). vouchedOrigin is trusted besides the
// service's own origins: the origin of a lesson a service page asked for.
class BridgeView : public QWebEngineView
{
    Q_OBJECT

public:
    enum class LocalStorage { On, Off };

    BridgeView(LocalStorage localStorage, const QUrl &vouchedOrigin, QWidget *parent);
    ~BridgeView() override;

private:
    void openFreshPage();
    void reopen(const QUrl &url);

    QWebChannel *m_bridgeChannel;
    QWebChannel *m_emptyChannel;
    QUrl m_vouchedOrigin;
    LocalStorage m_localStorage;
};
