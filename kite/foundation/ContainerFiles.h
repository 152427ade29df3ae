#pragma once
// How __String and __Array read files. The file utilities install the readers
// when they start; until then (or when a reader is cleared) a read gives the
// empty result that an unreadable file gives.

#include "kite/foundation/Value.h"

#include <string>

namespace kite {

// Whole text of a file (getStringFromFile).
using ContainerStringReader = std::string (*)(const std::string& path);
// A property-list array (getValueVectorFromFile).
using ContainerValueVectorReader = ValueVector (*)(const std::string& path);

void setContainerFileReaders(ContainerStringReader stringReader,
                             ContainerValueVectorReader valueVectorReader);

std::string readContainerFileString(const std::string& path);
ValueVector readContainerFileValueVector(const std::string& path);

} // namespace kite
