#include "open.h"

#include "korvid2/dos_names.h"
#include "korvid2/messages.h"
#include "library_location.h"

namespace korvid2 {

ReadResult OpenNetworkFile(std::string_view name) {
    HostPathResult mapped = DosNameToHostPath(name, ShippedDriveC());
    if (mapped.code != 0) return ReadError{mapped.code, 0, 0, Message(mapped.code)};
    return ReadNetworkFile(mapped.path);
}

}  // namespace korvid2
