#pragma once

#include <QLabel>

class ServiceLink;

// One thin line under the title bar while the service cannot be reached;
// it goes by itself when the service answers again.
class LinkNotice : public QLabel
{
    Q_OBJECT

public:
    LinkNotice(ServiceLink *link, QWidget *parent);

private:
    void onDownChanged(bool down);
};
