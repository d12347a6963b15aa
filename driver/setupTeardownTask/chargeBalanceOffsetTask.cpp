/*
 * Starts a charge-balance measurement for every range that has no stored offset, on each channel
 * whose group has a usable calibration map. Channels without such a map are skipped; a fatal
 * status from a getter ends the whole pass.
 */
#include "setupTeardownTask/chargeBalanceOffsetTask.h"

#include "setupTeardownTask/coefficientConversion.h"

namespace kzvorn_driver {

ChargeBalanceOffsetTask::ChargeBalanceOffsetTask(StorageMaps& storageMaps, CalibrationControllersInterface& controllers,
                                                 nKZAPALS100::tStatus& status) {
    for (uint32_t c = 0; c < StorageMaps::kChannelCount && status.isNotFatal(); ++c) {
        kzvorn_storagemaps::CalibrationStorageMap* map = storageMaps.channelGroups[c]->firstUsableMap(status);
        // Channel index c also selects that channel's controller.
        if (map == nullptr) continue;
        ChargeBalanceControllerInterface* controller = controllers.getChargeBalanceController(static_cast<uint8_t>(c));
        for (uint32_t j = 0; j < kChargeBalanceRanges; ++j) {
            const Coefficient stored = map->getChargeBalanceOffsets(j, status);
            if (status.isFatal()) return;
            // Range j's one-hot code; the measured value stays in the channel, not in the record.
            if (isUncalibratedChargeBalanceOffset(stored)) controller->calculate(static_cast<uint8_t>(1u << j), status);
        }
    }
}

}  // namespace kzvorn_driver
