#pragma once

#include <QString>

// The system name for a workstation version text ("6.1" -> "Windows 7").
QString osVersionNameFor(const QString &version);
