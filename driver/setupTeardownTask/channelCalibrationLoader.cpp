/*
 * Loads a channel's stored calibration into its calibration registers and its charge-balance
 * controller. loadCalibrationToFirmware chooses the map, and writeCalibration then writes the
 * voltage ranges, current ranges, charge-balance offsets and predictive gains in that order while
 * holding lock_. Every coefficient passes through convertCoefficient or convertCoefficientSum,
 * which give 0 and an error status for a value outside the register's format. Only the
 * charge-balance and predictive steps check the status themselves, and they stop at a fatal one.
 */
#include "setupTeardownTask/channelCalibrationLoader.h"

#include "setupTeardownTask/coefficientConversion.h"

namespace kzvorn_driver {

namespace {

using Channel = kzvorn_regmaps::tTolvaneIsoChannelRegMap;
using nKZAPALS100::tStatus;
namespace format = coefficientformat;

// The low two bits of a voltage range selector, ORed below the range number.
constexpr uint8_t kLocalSense = 1, kRemoteSense = 2;
constexpr uint32_t kVoltageRanges = 3;
constexpr uint32_t kCurrentRanges = 6;  // the 3 A range is the seventh and has registers of its own
// Seven ranges each way, so the map holds a 7 by 7 table of 49 predictive gains.
constexpr uint32_t kPredictiveRanges = 7;

}  // namespace

ChannelCalibrationLoader::ChannelCalibrationLoader(Channel* channelMap, CalibrationGroup* calibration,
                                                   ChargeBalanceControllerInterface* chargeBalance, tStatus& status)
    : channelMap_(channelMap), calibration_(calibration), chargeBalance_(chargeBalance), lock_(status) {}

void ChannelCalibrationLoader::loadCalibrationToFirmware(bool validate, tStatus& status) {
    if (status.isFatal()) return;
    nKZAPAL000::tAutoLock hold(lock_);
    // With validation the group's first usable map is taken, and that can be null, in which case
    // nothing is written; without it the self-calibration map is used as it stands.
    CalibrationMap* map = validate ? calibration_->firstUsableMap(status) : calibration_->selfCalibration;
    if (map != nullptr) writeCalibration(*map, status);
}

void ChannelCalibrationLoader::writeCalibration(CalibrationMap& map, tStatus& status) {
    if (status.isFatal()) return;
    nKZAPAL000::tAutoLock hold(lock_);
    writeVoltageRanges(map, status);
    writeCurrentRanges(map, status);
    writeChargeBalanceOffsets(map, status);
    writePredictiveGains(map, status);
}

void ChannelCalibrationLoader::writeVoltageRanges(CalibrationMap& map, tStatus& status) {
    Channel& channel = *channelMap_;
    // A pointer register selects the slot that the next write of its data register fills.
    auto gainPointer = channel.VoltageGainPtr();
    auto gainData = channel.VoltageGainData();
    auto offsetPointer = channel.VoltageOffsetPtr();
    auto offsetData = channel.VoltageOffsetData();
    // Declared outside the loop so that, after it, these hold the last range's (i = 2) gain and
    // local offset for that range's own registers.
    uint32_t gain = 0;
    uint32_t localOffset = 0;
    // Range i + 1 is selected as (i + 1) << 2 | sense; both senses share the range's gain.
    for (uint32_t i = 0; i < kVoltageRanges; ++i) {
        // For i = 0 this is 4, so the local selector is 5 and the remote one 6; for i = 2 it is
        // 12, giving 13 and 14.
        const uint8_t range = static_cast<uint8_t>((i + 1) << 2);
        gain = convertCoefficient(format::kUnsigned31, map.getVoltageGain(i, status), status);
        gainPointer.writeVoltageRangeAndOutputSense(range | kLocalSense, status);
        gainData.writeRegister(gain, status);
        gainPointer.writeVoltageRangeAndOutputSense(range | kRemoteSense, status);
        gainData.writeRegister(gain, status);
        // The offset and the residual local-sense offset are added before conversion, so a sum
        // outside the window fails as a whole rather than each part passing on its own.
        localOffset = convertCoefficientSum(format::kSigned30, map.getVoltageOffset(i, status),
                                            map.getResidualLocalSenseOffset(i, status), status);
        offsetPointer.writeVoltageRangeAndOutputSense(range | kLocalSense, status);
        offsetData.writeRegister(localOffset, status);
        // The remote sense has its own offset and residual, while its gain is the same as the
        // local one.
        const uint32_t remoteOffset = convertCoefficientSum(format::kSigned30, map.getVoltageRemoteOffset(i, status),
                                                            map.getResidualRemoteSenseOffset(i, status), status);
        offsetPointer.writeVoltageRangeAndOutputSense(range | kRemoteSense, status);
        offsetData.writeRegister(remoteOffset, status);
    }
    // The highest range also has registers of its own, loaded with its gain and local offset.
    channel.VoltageRange3Gain().writeRegister(gain, status);
    channel.VoltageRange3Offset().writeRegister(localOffset, status);
}

void ChannelCalibrationLoader::writeCurrentRanges(CalibrationMap& map, tStatus& status) {
    Channel& channel = *channelMap_;
    auto gainPointer = channel.CurrentGainPtr();
    auto gainData = channel.CurrentGainData();
    auto offsetPointer = channel.CurrentOffsetPtr();
    auto offsetData = channel.CurrentOffsetData();
    auto cmcPointer = channel.CmcGainPtr();
    auto cmcData = channel.CmcGainData();
    for (uint32_t i = 0; i < kCurrentRanges; ++i) {
        // Current ranges are selected as 1 to 6, with no shift and no sense bits.
        const uint8_t range = static_cast<uint8_t>(i + 1);
        const uint32_t gain = convertCoefficient(format::kUnsigned31, map.getLowCurrentGain(i, status), status);
        gainPointer.writeCurrentRange(range, status);
        gainData.writeRegister(gain, status);
        const uint32_t offset = convertCoefficientSum(format::kSigned30, map.getResidualCurrentOffset(i, status),
                                                      map.getLowCurrentOffset(i, status), status);
        offsetPointer.writeCurrentRange(range, status);
        offsetData.writeRegister(offset, status);
        // The common-mode gain is signed, so its window is -2^56 to 2^56 and it goes into a 24-bit
        // register.
        const uint32_t cmcGain = convertCoefficient(format::kSigned33, map.getLowCurrentCmcGain(i, status), status);
        cmcPointer.writeCurrentRange(range, status);
        cmcData.writeRegister(cmcGain, status);
    }
    const uint32_t gain = convertCoefficient(format::kUnsigned31, map.getThreeAmpGain(status), status);
    channel.ThreeAmpGain().writeRegister(gain, status);
    // The residual current offsets carry a seventh entry, at index kCurrentRanges (6), for the 3 A
    // range.
    const uint32_t offset = convertCoefficientSum(format::kSigned30, map.getResidualCurrentOffset(kCurrentRanges, status),
                                                  map.getThreeAmpOffset(status), status);
    channel.ThreeAmpOffset().writeRegister(offset, status);
    const uint32_t cmcGain = convertCoefficient(format::kSigned33, map.getThreeAmpCmcGain(status), status);
    channel.ThreeAmpCmcGain().writeRegister(cmcGain, status);
}

void ChannelCalibrationLoader::writeChargeBalanceOffsets(CalibrationMap& map, tStatus& status) {
    // An uncalibrated range keeps what it holds; the step after a complete bring-up measures it.
    for (uint32_t j = 0; j < kChargeBalanceRanges; ++j) {
        const Coefficient stored = map.getChargeBalanceOffsets(j, status);
        // Stopping here keeps a failed read from being taken as an uncalibrated range or as a
        // stored value.
        if (status.isFatal()) return;
        if (isUncalibratedChargeBalanceOffset(stored)) continue;
        const uint32_t offset = convertCoefficient(format::kChargeBalance, stored, status);
        // The controller gets the range index j, from 0 to 3.
        chargeBalance_->setOffset(static_cast<uint8_t>(j), offset, status);
    }
}

void ChannelCalibrationLoader::writePredictiveGains(CalibrationMap& map, tStatus& status) {
    auto pointer = channelMap_->PredictiveRangeGainPtrReg();
    auto data = channelMap_->PredictiveRangeGainTableReg();
    // Entry (o, i) sits at 8(o + 1) + (i + 1): 9 to 63. Both registers are written every time.
    for (uint32_t o = 0; o < kPredictiveRanges; ++o) {
        for (uint32_t i = 0; i < kPredictiveRanges; ++i) {
            // The map stores the table row by row, so entry (o, i) is 7o + i; for example, (1, 2)
            // is map entry 9 and is written at slot 8 * 2 + 3 = 19.
            const uint32_t gain =
                convertCoefficient(format::kPredictiveGain, map.getPredictiveGains(kPredictiveRanges * o + i, status),
                                   status);
            // A fatal status from the read or the conversion ends the table before the pointer
            // moves on.
            if (status.isFatal()) return;
            // The slots fit the six pointer bits, up to 63; no slot below 9 and no multiple of
            // eight is ever written.
            pointer.writeBits5_0(static_cast<uint8_t>(8 * (o + 1) + (i + 1)), status, true);
            data.writeRegister(gain, status, true);
        }
    }
}

}  // namespace kzvorn_driver
