#pragma once

class QWidget;
class Updater;

// Offers the checked update as a link for the desktop's browser: the prompt
// MacUpdateWidget, modal and centred on `parent` (the main window); its OK
// opens the offer's http(s) link. The route of a system where the client
// does not install itself; no Windows or Linux build takes it.
void promptBrowserUpdate(const Updater &updater, QWidget *parent);
