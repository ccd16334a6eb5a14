// The application object: the simulator's name and version.
#include "sim/Objects.h"

namespace vardel_sim {
namespace {

class Application : public DispatchObject<Application> {
 public:
  static const std::vector<Member<Application>>& Table() {
    static const std::vector<Member<Application>> t = {
        {L"Name", 1, DISPATCH_PROPERTYGET, "", &Application::GetName},
        {L"Version", 2, DISPATCH_PROPERTYGET, "", &Application::GetVersion},
    };
    return t;
  }

 private:
  void GetName(Call& c) { c.RetStr(L"Vardel Services Simulator"); }
  void GetVersion(Call& c) { c.RetStr(L"7.0"); }
};

}  // namespace

IDispatch* NewApplication() { return new Application(); }

}  // namespace vardel_sim
