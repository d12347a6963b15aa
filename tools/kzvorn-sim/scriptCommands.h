// The script's commands by family, each family in a file of its own beside its helpers; the one
// table in script.cpp gives each command its name, arguments, help and handler here, from which
// the dispatch and the help's list come. A handler runs a line whose argument count the table
// admitted, with a session where the table asks for one; false when it refused the line or its
// request could not be sent.
#pragma once

#include <cstdio>
#include <string>

namespace kzvornsim {

class Script;
struct Request;

// scriptSessions.cpp: the setup level, resets and the session's cleanup; the script's sessions.
bool level(Script& s, const Request& r);
bool reset(Script& s, const Request& r);
bool cleanup(Script& s, const Request& r);
bool selectSession(Script& s, const Request& r);
bool closeSession(Script& s, const Request& r);

// scriptIoctl.cpp: any request code with the line's bytes.
bool rawIoctl(Script& s, const Request& r);

// scriptRegisterMaps.cpp: named access to the register maps (arm.*), the device windows (window.*)
// and the storage maps (storagemap.*).
bool names(Script& s, const Request& r);
bool armFields(Script& s, const Request& r);
bool armRead(Script& s, const Request& r);
bool armGet(Script& s, const Request& r);
bool armSet(Script& s, const Request& r);
bool armWrite(Script& s, const Request& r);
bool armFlush(Script& s, const Request& r);
bool armRefresh(Script& s, const Request& r);
bool armFlushMap(Script& s, const Request& r);
bool armFormat(Script& s, const Request& r);
bool windowGet(Script& s, const Request& r);
bool windowRead(Script& s, const Request& r);
bool windowWrite(Script& s, const Request& r);
bool storageMapRaw(Script& s, const Request& r);
bool storageMapChecksum(Script& s, const Request& r);

// scriptDma.cpp: the DMA streams and the buffers the script gives them (dma.*).
bool dmaAdd(Script& s, const Request& r);
bool dmaStart(Script& s, const Request& r);
bool dmaStream(Script& s, const Request& r);
bool dmaCredits(Script& s, const Request& r);
bool dmaCount(Script& s, const Request& r);
bool dmaWait(Script& s, const Request& r);
bool dmaDump(Script& s, const Request& r);
bool dmaBuffers(Script& s, const Request& r);
bool dmaStreams(Script& s, const Request& r);

// scriptHardware.cpp: the hardware errors (hw.*) and the chassis cooling (cooling.*).
bool hwErrors(Script& s, const Request& r);
bool hwMaskRequest(Script& s, const Request& r);
bool coolingGet(Script& s, const Request& r);
bool coolingRequested(Script& s, const Request& r);
bool coolingOverride(Script& s, const Request& r);
bool coolingSetMode(Script& s, const Request& r);

// scriptChannels.cpp: the channels' reservation, measure units, triggers, events and gangs.
bool reserve(Script& s, const Request& r);
bool measureRequest(Script& s, const Request& r);
bool triggerOverride(Script& s, const Request& r);
bool eventCheck(Script& s, const Request& r);
bool eventClear(Script& s, const Request& r);
bool eventClearAll(Script& s, const Request& r);
bool gangReserve(Script& s, const Request& r);
bool gangUnreserve(Script& s, const Request& r);
bool gangState(Script& s, const Request& r);

// scriptSequencer.cpp: the channels' sequence engines and the registered subroutines (dravik.*).
bool dravikStart(Script& s, const Request& r);
bool dravikReset(Script& s, const Request& r);
bool dravikRunning(Script& s, const Request& r);
bool dravikCount(Script& s, const Request& r);
bool dravikList(Script& s, const Request& r);

// scriptRouting.cpp: the routing requests (routing.*) and the routing notifier (notifier.*).
bool routingVersion(Script& s, const Request& r);
bool routingTerminals(Script& s, const Request& r);
bool routingCalc(Script& s, const Request& r);
bool routingReserve(Script& s, const Request& r);
bool routingRoute(Script& s, const Request& r);
bool routingPath(Script& s, const Request& r);
bool routingName(Script& s, const Request& r);
bool routingReset(Script& s, const Request& r);
bool routingResetRoute(Script& s, const Request& r);
bool notifierOpen(Script& s, const Request& r);
bool notifierClose(Script& s, const Request& r);

// scriptKernelLayer.cpp: what the kernel-layer stand-in holds (kal.*).
bool kalLog(Script& s, const Request& r);
bool kalMessages(Script& s, const Request& r);
bool kalDMA(Script& s, const Request& r);

// scriptInstrument.cpp: the instrument requests (vantrel.*), one command each, named after the
// request; the line's words fill its record as the family's table of records lays it out.
struct RecordRequest;
// Null when the command is none of them.
const RecordRequest* recordRequestNamed(const std::string& command);
// The words it takes, as the help gives them.
std::string recordWords(const RecordRequest& request);
bool recordRequest(Script& s, const RecordRequest& known, const Request& r);
// One entry per request, as the table's commands are listed.
void printRecordRequests(std::FILE* out);

}  // namespace kzvornsim
