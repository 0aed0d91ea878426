#pragma once

// Records travel inside QVariant between the screens' states and QML. Kept apart from the
// records themselves, which build without Qt's meta-type machinery.

#include "content.h"
#include "series.h"

#include <QMetaType>

Q_DECLARE_METATYPE(ContentPtr)
Q_DECLARE_METATYPE(EpisodPtr)
