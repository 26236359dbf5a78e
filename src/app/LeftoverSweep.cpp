/*
 * Runs two independent removals and logs a kind only when its count is not zero.
 * PXAppDelegate::awakeFromNib() calls it before building the window, so this host's own bridge
 * folder does not exist yet.
 */
#include "app/LeftoverSweep.h"

#include "bridge/HostBridge.h"
#include "log/Log.h"
#include "store/PreferencesStore.h"

namespace LeftoverSweep {

void removeLeftoversOfEndedHosts()
{
    if (size_t folders = HostBridge::removeLeftoverFolders())
        Log::msgFormat("Start: removed %lu bridge folders of hosts that ended without removing them",
            static_cast<unsigned long>(folders));
    if (size_t temporaries = PreferencesStore::removeAbandonedTemporaries(PreferencesStore::defaultPath()))
        Log::msgFormat("Start: removed %lu temporary preference files of hosts ended while writing",
            static_cast<unsigned long>(temporaries));
}

} // namespace LeftoverSweep
