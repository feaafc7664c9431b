/*
 * Defines the category object that the compositing watcher's debug lines use.
 */
#include "chromelog.h"

Q_LOGGING_CATEGORY(lcChrome, "zel.chrome")
