/*
 * Builds and dismantles the board's runtime objects through two tables of steps: the constructor
 * walks the bring-up rows, each naming a member function through kBringUpFunctions, and the
 * destructor walks the teardown rows through kTeardownFunctions. Each bring-up step writes into
 * the shared tracker's status, may be replaced or failed by the context's plan, and reports its
 * level to the tracker. Objects built by earlier steps, such as the named-access registries and
 * the Pavo objects, are inputs that later steps check for before building on them. The remaining
 * methods forward device requests to those objects and answer with a status code when an object
 * was not built.
 */
#include "device/tolvaneHelper.h"

#include "device/dmaObjects.h"
#include "fendrelSharedSource/statusCodes.h"
#include "quolinTools/dma/statusCodes.h"
#include "device/statusCodes.h"
#include "device/tolvaneDevice.h"
#include "kzapal/protons/memory.h"
#include "kzapalcodegen/pciIdentifiers.h"
#include "kzapal/protons/statusCodes.h"
#include "kzapal/protons/userMemory.h"
#include "kzsdbg/kzsdbg.h"

namespace kzvorn_driver {

using nKZAPALS100::tStatus;

namespace {

// Below the debug print's default threshold: the steps show only when it is lowered.
constexpr int32_t kBringUpTraceLevel = 0x100;

// Keeps the low 32 bits and checks they round-trip: 5 gives 5 and true, while 0x100000000 narrows
// to 0, which differs, so the output is zeroed, the code is recorded on the status and false is
// returned.
bool narrow(uint64_t value, uint32_t& narrowed, tStatus& status) {
    narrowed = static_cast<uint32_t>(value);
    if (value == narrowed) return true;
    narrowed = 0;
    KZ_SET_CODE(status, nKZAPALS100::kStatusValueConflict);
    return false;
}

}  // namespace

// Expands each entry of the bring-up list to its function pointer alone, so entry i of the table
// is the function of the list's i-th step; runBringUpStep indexes it with row.step.
#define KZ_STEP_FUNCTION(identifier, level, name, function, teardown, rule) &TolvaneHelper::function,
const TolvaneHelper::tStep TolvaneHelper::kBringUpFunctions[kBringUpStepCount] = {
    KZ_BRING_UP_STEPS(KZ_STEP_FUNCTION)};
#undef KZ_STEP_FUNCTION

// Same for the teardown list; runTeardownStep indexes it with row.step, and the constructor's
// failure undo indexes it with a bring-up row's teardown field.
#define KZ_TEARDOWN_FUNCTION(identifier, name, function, rule) &TolvaneHelper::function,
const TolvaneHelper::tStep TolvaneHelper::kTeardownFunctions[kTeardownStepCount] = {
    KZ_TEARDOWN_STEPS(KZ_TEARDOWN_FUNCTION)};
#undef KZ_TEARDOWN_FUNCTION

TolvaneHelper* TolvaneHelper::create(const Context& context,
                                     const kzvorn_driver_codegen::CustomResetParameters* record,
                                     tStatus& status, SetupTracker& tracker) {
    // An earlier failure makes nothing and leaves the status as it was.
    if (status.isFatal()) return nullptr;
    // A missing record reads as all zeros, so every image, subroutine and error field starts at 0
    // or null.
    const kzvorn_driver_codegen::CustomResetParameters none = {};
    const kzvorn_driver_codegen::CustomResetParameters& source = record != nullptr ? *record : none;
    // Both 32-bit counts start at 0 here and are filled by narrow below.
    TolvaneHelperParameters parameters = {source.nisoFpgaImage, source.nisoFpgaImageSize, source.isoFpgaImage,
                                          source.isoFpgaImageSize, source.subroutineWords, 0,
                                          source.subroutineIds, source.subroutineStartAddresses, 0,
                                          source.disabledErrors, source.disabledErrorCount};
    // Both narrowings run even after the first fails, so each oversize count records its own code;
    // the outcome travels only on the status.
    narrow(source.subroutineWordCount, parameters.subroutineWordCount, status);
    narrow(source.subroutineCount, parameters.subroutineCount, status);
    // The constructor performs the whole bring-up, so the tracker's status and reached level hold
    // its outcome once this returns.
    return new (status) TolvaneHelper(context, parameters, tracker);
}

TolvaneHelper::TolvaneHelper(const Context& context, const TolvaneHelperParameters& parameters,
                             SetupTracker& tracker)
    : tracker_(tracker),
      context_(context),
      parameters_(parameters),
      cleanupOperations_(4, tracker.status) {
    // Every row is visited, even after a failure: whatever-the-status rows can still run, and each
    // row with a level still reports it to the tracker.
    for (const BringUpStepRow& row : kBringUpSteps) runBringUpStep(row);
    // A failure, unlike a stop at the target, undoes the steps that ran whatever the status held;
    // everything else built stays until the teardown.
    if (tracker_.status.isNotFatal() || tracker_.status.code == nKZAPALS100::kStatusSetupStoppedAtLevel) return;
    // Undoes each whatever-the-status row through its paired teardown function, in the bring-up
    // table's order; each undo gets a throwaway status, so the bring-up's failure code stays the
    // one the tracker holds.
    for (const BringUpStepRow& row : kBringUpSteps) {
        if (row.rule.kind != BringUpRule::kWhateverTheStatus) continue;
        tStatus dropped;
        (this->*kTeardownFunctions[row.teardown])(dropped);
    }
}

TolvaneHelper::~TolvaneHelper() {
    // Collects the results of the report-for-later steps; a failure there, or in the bring-up,
    // skips every after-clean-run step that follows in the table.
    tStatus forLater;
    for (const TeardownStepRow& row : kTeardownSteps) {
        tStatus dropped;
        // Rows run in table order: own-status steps always run and their outcome is discarded;
        // report-for-later steps share forLater; after-clean-run steps run only while nothing so
        // far has failed, and then also write forLater.
        switch (row.rule) {
            case kTeardownOnOwnStatus:
                runTeardownStep(row, dropped);
                break;
            case kTeardownReportsForLater:
                runTeardownStep(row, forLater);
                break;
            case kTeardownAfterCleanRun:
                if (forLater.isSuccess() && tracker_.status.isSuccess()) runTeardownStep(row, forLater);
                break;
        }
    }
}

void TolvaneHelper::runBringUpStep(const BringUpStepRow& row) {
    // The tracker's status is the bring-up's running outcome, which ordinary steps write into
    // directly.
    tStatus& status = tracker_.status;
    const bool whateverTheStatus = row.rule.kind == BringUpRule::kWhateverTheStatus;
    // A whatever-the-status row runs once the tracker has reached its rule's from level, even
    // under a fatal status; any other row runs only while the status holds no fatal error.
    const bool works = whateverTheStatus ? tracker_.reached >= row.rule.from : status.isNotFatal();
    if (works) {
        if (context_.plan != nullptr && context_.plan->observer != nullptr)
            context_.plan->observer->onBringUpStep(row.step);
        tStatus own;
        // A whatever-the-status step writes to its own fresh status, so a step that bails on an
        // earlier error does not see the bring-up's failure and skip its work.
        tStatus& stepStatus = whateverTheStatus ? own : status;
        // Without a plan every step is real; with one, kFail records the plan's code instead of
        // running the step, and any other kind runs nothing and leaves the status untouched.
        const BringUpPlan::Step fake =
            context_.plan != nullptr ? context_.plan->step(row.step) : BringUpPlan::Step{BringUpPlan::kReal, 0};
        if (fake.kind == BringUpPlan::kReal) {
            (this->*kBringUpFunctions[row.step])(stepStatus);
        } else if (fake.kind == BringUpPlan::kFail) {
            KZ_SET_CODE(stepStatus, fake.code);
        }
        // Adds this step's outcome to the tracker's status only after the step ran on its clean
        // copy.
        if (whateverTheStatus) nKZAPALS100::merge(status, own);
        kzsdbg_printLevel(kBringUpTraceLevel, "%s: %s: %lld\n", kBringUpTrace, row.name,
                          static_cast<long long>(stepStatus.code));
    }
    // Reported for every row with a level, whether or not the step ran or succeeded; the tracker
    // decides what the level counts for.
    if (row.level != kNoLevel) tracker_.completeStep(row.level);
}

void TolvaneHelper::runTeardownStep(const TeardownStepRow& row, tStatus& status) {
    // Notifies the plan's observer before the step, as the bring-up does, then runs the row's
    // function on whichever status the destructor chose for it.
    if (context_.plan != nullptr && context_.plan->observer != nullptr) context_.plan->observer->onTeardownStep(row.step);
    (this->*kTeardownFunctions[row.step])(status);
    kzsdbg_printLevel(kBringUpTraceLevel, "%s: %s: %lld\n", kTeardownTrace, row.name,
                      static_cast<long long>(status.code));
}

void TolvaneHelper::checkSubsystemId(uint32_t subsystemId, tStatus& status) {
    // An existing fatal error is kept rather than replaced by the product check.
    if (status.isNotFatal() && subsystemId != kPCISubsystemID) KZ_SET_CODE(status, kStatusWrongProduct);
}

void TolvaneHelper::stepRegistries(tStatus& status) { namedAccess_.build(status); }

void TolvaneHelper::stepCapabilities(tStatus& status) {
    const uint32_t subsystemId = context_.device->getPCIDescription().subsystemId;
    // The same status then reaches the capability selection, so a wrong product arrives there
    // already as an error.
    checkSubsystemId(subsystemId, status);
    capsTask_.select(subsystemId, status);
}

void TolvaneHelper::stepPavoObjects(tStatus& status) {
    // A faked level 1 leaves no registries to register in.
    if (!namedAccess_.isBuilt() || context_.device == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusResourceNotFound);
        return;
    }
    // Built only after the check above, since each of the three dispatchers is dereferenced.
    const PavoObjects::Registries registries{*namedAccess_.getARMDispatcher(), *namedAccess_.getDeviceWindowDispatcher(),
                                             *namedAccess_.getStorageMapDispatcher()};
    pavoObjects_ = new (status) PavoObjects(*context_.device, checkers_, registries, status);
}

uint32_t TolvaneHelper::getBoardSerialNumber(tStatus& status) {
    // Before level 3 there are no maps, so the answer is 0 with the status untouched.
    StorageMaps* maps = pavoObjects_ != nullptr ? pavoObjects_->getStorageMaps() : nullptr;
    if (status.isFatal() || maps == nullptr) return 0;
    kzvorn_storagemaps::ManufacturingStorageMap& manufacturing = maps->maps.manufacturing;
    // One consistent record: a concurrent writer cannot change it between the checks and the read.
    storagemap::StorageMapCommon::Guard guard(manufacturing, status);
    // Checksum first, then version, both before the read: a record that fails either check gives 0
    // and its own code.
    if (!manufacturing.isChecksumValid(status)) {
        KZ_SET_CODE(status, kStatusStorageMapChecksumInvalid);
        return 0;
    }
    if (!isManufacturingVersionSupported(*maps, status)) {
        KZ_SET_CODE(status, kStatusStorageMapVersionUnsupported);
        return 0;
    }
    return manufacturing.getBoardSerialNumber(status);
}

bool TolvaneHelper::areStorageMapChecksumsValid(tStatus& status) {
    StorageMapChecksumChecker* checker = pavoObjects_ != nullptr ? pavoObjects_->getChecksumChecker() : nullptr;
    // Short-circuits to false without touching the status when level 3 has not built the objects.
    return checker != nullptr && checker->areChecksumsValid(status);
}

bool TolvaneHelper::areStorageMapVersionsValid(tStatus& status) {
    StorageMapVersionChecker* checker = pavoObjects_ != nullptr ? pavoObjects_->getVersionChecker() : nullptr;
    return checker != nullptr && checker->areVersionsSupported(status);
}

void TolvaneHelper::teardownSessionCleanup(tStatus& status) { cleanupOperations_.cleanup(status); }

void TolvaneHelper::checkHardwareState(uint64_t argument, tStatus& status) {
    if (status.isFatal()) return;
    // Any nonzero argument is refused before a checker runs.
    if (argument != 0) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return;
    }
    checkers_.checkHardwareState(status);
}

void TolvaneHelper::getHardwareErrors(const nKZAPAL000::tEventDescriptor& request, uint64_t address, uint32_t size,
                                      tStatus& status) {
    if (status.isFatal()) return;
    // The record is copied whole, so only a nonzero address with a buffer of exactly its size
    // passes.
    if (address == 0 || size != vantrel_shared::TolvaneHardwareErrors::kSize) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return;
    }
    HardwareErrorControllerInterface* controller = getHardwareErrorController();
    if (controller == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusFeatureNotSupported);
        return;
    }
    // A failed read returns before the caller's buffer is written.
    const vantrel_shared::TolvaneHardwareErrors record = controller->getErrors(status);
    if (status.isFatal()) return;
    // Writes size bytes from offset 0; the check above made size equal the record's size.
    nKZAPAL000::tUserBuffer(request, address, size, status).writeToBuffer(0, record.bytes, size, status);
}

fendreldma::DMADispatcher* TolvaneHelper::getDMADispatcher() const {
    return dmaObjects_ != nullptr ? dmaObjects_->getDispatcher() : nullptr;
}

quolintools::QuolinDMAInterruptController* TolvaneHelper::dmaWaits() const {
    QuolinDMAControllers* controllers = dmaObjects_ != nullptr ? dmaObjects_->getControllers() : nullptr;
    return controllers != nullptr ? controllers->getDMAInterruptController() : nullptr;
}

bool TolvaneHelper::waitUntilBytesTransferred(uint32_t stream, uint64_t start, uint64_t count, uint32_t timeout,
                                              bool* timedOut, tStatus& status) {
    if (status.isFatal()) return false;
    quolintools::QuolinDMAInterruptController* waits = dmaWaits();
    if (waits == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusFeatureNotSupported);
        return false;
    }
    // The result lands in the caller's flag and the status; true only means the wait reached the
    // table, not that the count was met.
    waits->waitUntilBytesTransferred(*dmaObjects_->getControllers()->getDMAStreamController(stream), stream, start, count,
                                     timeout, *timedOut, status);
    return true;
}

void TolvaneHelper::cancelWaitUntilBytesTransferred(uint32_t stream) {
    if (quolintools::QuolinDMAInterruptController* waits = dmaWaits())
        waits->signal(stream, int32_t(quolintools::kStatusWaitCancelled));
}

void TolvaneHelper::cancelAllDMAWaits() {
    if (quolintools::QuolinDMAInterruptController* waits = dmaWaits())
        waits->signalAll(int32_t(fendrelsharedsource::kStatusSessionInvalidated));
}

void TolvaneHelper::resumeDMAWaits() {
    if (quolintools::QuolinDMAInterruptController* waits = dmaWaits()) waits->resumeWaits();
}

void TolvaneHelper::stepDMAObjects(tStatus& status) {
    // Faked levels 3, 5 or 8 leave no maps to build the streams over.
    PavoRegMaps* bridge = pavoObjects_ != nullptr ? pavoObjects_->getRegMaps() : nullptr;
    NonIsolatedRegMaps* niso = nonIsolatedObjects_ != nullptr ? nonIsolatedObjects_->getRegMaps() : nullptr;
    // All four inputs come from earlier levels; a missing one records the code and returns through
    // the void cast.
    if (bridge == nullptr || niso == nullptr || isolatedRegMaps_ == nullptr || context_.device == nullptr)
        return void(KZ_SET_CODE(status, nKZAPALS100::kStatusResourceNotFound));
    kzvorn_regmaps::tTolvaneIsoChannelRegMap* channels[QuolinDMAControllers::kChannelCount] = {};
    // One isolated channel map per DMA controller channel, in channel order.
    for (unsigned c = 0; c < QuolinDMAControllers::kChannelCount; ++c) channels[c] = isolatedRegMaps_->getChannelMap(c);
    dmaObjects_ = new (status) DMAObjects(*context_.device, *bridge, *niso, channels, status);
}

void TolvaneHelper::teardownDMAObjects(tStatus& status) {
    // Clearing the pointer makes a repeated teardown (the failure undo, then the destructor)
    // delete nullptr, which does nothing, and makes dmaWaits and getDMADispatcher answer none.
    delete dmaObjects_;
    dmaObjects_ = nullptr;
}

void TolvaneHelper::teardownPavoObjects(tStatus& status) {
    // Cleared for the same reason, so the storage-map getters return 0 or false after teardown.
    delete pavoObjects_;
    pavoObjects_ = nullptr;
}

void TolvaneHelper::teardownWindowRegistries(tStatus& status) { namedAccess_.destroyWindowRegistries(); }

void TolvaneHelper::teardownRegisterMapRegistry(tStatus& status) { namedAccess_.destroyRegisterMapRegistry(); }

}  // namespace kzvorn_driver
