// An application's code run against a recording instead of the server: the
// replay answers every call as the server answered it when the session was
// recorded (vardel --record), with no project file and no server. Run it
// from the source tree's top folder.
#include <cstdio>

#include "VardelServicesWrappersV07.h"
#include "tools/replay/Replay.h"

int main() {
  auto replay = vardel_replay::Replay::Load("tests/data/replay/read.jsonl");
  long status = 0;
  {
    IDispVardelServices services(replay->Root(), TRUE);  // object 1 of the recording
    IDispatch* p = nullptr;
    status = services.Open(L"samples/line3.vdx", &p);  // hands out object 2
    IDispController controller(p, TRUE);
    if (status >= 0) status = controller.CreateDataServer(&p);
    IDispDataServer server(status >= 0 ? p : nullptr, TRUE);
    if (status >= 0) status = server.Add(0, L"Line3_Temperature", 0, &p);
    IDispDataItem item(status >= 0 ? p : nullptr, TRUE);
    CString value;
    if (status >= 0) status = item.GetQualifier(&value);  // as vardel read asked
    if (status >= 0) status = item.GetFormattedValueString(0, &value);
    if (status >= 0) std::printf("%ls\n", static_cast<LPCWSTR>(value));  // 21.5
    // A call that differs from the recording fails; its description is the
    // report of where and how (item.GetErrorDescription()).
    if (status < 0) std::printf("%ls\n", static_cast<LPCWSTR>(item.GetErrorDescription()));
  }
  for (const std::string& call : replay->Unused())  // every recorded call was made
    std::printf("not made: %s\n", call.c_str());
  return status >= 0 && replay->Unused().empty() ? 0 : 1;
}
