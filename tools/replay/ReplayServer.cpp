// The replay's class: its factory, its identity, its registration in the
// process, and its options from the environment.
#include "tools/replay/ReplayServer.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/ole/scoped.h"
#include "tools/record/RecordReader.h"

namespace vardel_replay {

const CLSID kReplayClsid = {
    0x9D5AD0B2, 0xF1D6, 0x4BBE, {0xB9, 0x50, 0x90, 0xA7, 0x71, 0x33, 0x62, 0x75}};

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::atomic<long> g_factories{0};

class Factory final : public IClassFactory {
 public:
  explicit Factory(std::shared_ptr<ReplaySource> source) : source_(std::move(source)) {
    ++g_factories;
  }
  ~Factory() { --g_factories; }
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IDispatch* root = nullptr;
    try {
      root = source_->Make()->Root();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const vardel_record::ReadError& e) {
      return HRESULT_FROM_WIN32(e.Line() == 0 ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_DATA);
    } catch (const std::exception&) {
      return E_FAIL;
    }
    const HRESULT hr = root->QueryInterface(riid, ppv);
    root->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<ReplaySource> source_;
};

}  // namespace

std::optional<Timing> ParseTiming(const std::string& text) {
  Timing t;
  if (text.empty() || text == "at-once") return t;
  if (text == "recorded") {
    t.kind = Timing::Kind::kRecorded;
    return t;
  }
  char* end = nullptr;
  const double factor = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end || !(factor >= 0) || factor > 1e6) return std::nullopt;
  t.kind = Timing::Kind::kScaled;
  t.factor = factor;
  return t;
}

Options OptionsFromEnvironment() {
  Options o;
  if (Variable(kMatchVariable) == "relaxed") o.matching = Matching::kRelaxed;
  if (auto t = ParseTiming(Variable(kTimeVariable))) o.timing = *t;
  return o;
}

ReplaySource::ReplaySource(vardel_record::Recording recording, Options options)
    : recording_(std::move(recording)), options_(std::move(options)) {}

ReplaySource::ReplaySource() : options_(OptionsFromEnvironment()) {}

std::shared_ptr<Replay> ReplaySource::Make() {
  std::shared_ptr<Replay> replay;
  if (recording_) {
    replay = Replay::Create(*recording_, options_);
  } else {
    const std::string path = Variable(kRecordingVariable);
    if (path.empty())
      throw std::runtime_error(std::string("no recording: ") + kRecordingVariable + " is not set");
    replay = Replay::Load(path, options_);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  made_.push_back(replay);
  return replay;
}

std::vector<std::shared_ptr<Replay>> ReplaySource::Made() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return made_;
}

long LiveServerObjects() { return g_factories.load() + ReplayObjectsAlive(); }

IClassFactory* CreateReplayFactory(std::shared_ptr<ReplaySource> source) {
  return new Factory(std::move(source));
}

// The registration takes a reference of its own; the temporary's goes at
// the end of the base's initialisation.
ProcessRegistration::ProcessRegistration(std::shared_ptr<ReplaySource> source)
    : ScopedClassRegistration(
          platform_ole::ComRef<IClassFactory>::Adopt(CreateReplayFactory(std::move(source))).Get(),
          kReplayClsid, kReplayProgId) {}

}  // namespace vardel_replay
