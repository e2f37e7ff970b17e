#pragma once
// Every app-wide helper and addition to the platform's value types, in one include.
#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DataAdditions.h"
#include "platform/foundation/Dates.h" // downloadTimeValue
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/DictionaryAdditions.h"
#include "data/extras/MGNFileManager.h"
#include "data/extras/NameHelpers.h"
#include "data/extras/NetworkActivity.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/TextHelpers.h"
#include "data/extras/ThemeHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/extras/ValueHelpers.h"
#include "data/extras/WebHelpers.h"
