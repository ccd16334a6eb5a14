// The recording format: every value a VARIANT carries comes back from its
// line exactly; the reader refuses what is cut off, out of order or
// corrupted at its line; the writer keeps every line on disk as it goes and
// never writes the target in place; the redaction rules replace secrets and
// refuse a line that still holds one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tools/record/RecordReader.h"
#include "tools/record/RecordWriter.h"
#include "tools/record/RedactionRules.h"
#include "tools/record/Recording.h"

namespace {

using namespace vardel_record;

// Owns a variant for the test's lifetime.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

std::string HeaderText() {
  Header h;
  h.library = "7.0.0";
  h.system = "Linux";
  h.started = "2027-01-04T15:00:00.000Z";
  h.clock = "virtual";
  h.seed = 42;
  return HeaderLine(h) + "\n";
}

Call InvokeWith(std::vector<Argument> args) {
  Call c;
  c.sequence = 1;
  c.thread = 1;
  c.object = 1;
  c.dispid = 7;
  c.flags = DISPATCH_METHOD;
  c.lcid = 1024;
  c.args = std::move(args);
  c.time = 10;
  c.duration = 5;
  return c;
}

// Objects as numbers: each distinct pointer is 2, 3, ... in the order met.
struct Numbers {
  std::vector<IUnknown*> seen;
  long operator()(IUnknown* p) {
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == p) return static_cast<long>(i + 2);
    seen.push_back(p);
    return static_cast<long>(seen.size() + 1);
  }
};

// A COM object that counts its references, for object values.
struct Counted : IUnknown {
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    ++refs;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

Value ThroughLine(const Value& v, std::string* line = nullptr) {
  Argument a;
  a.in = v;
  const std::string text = CallLine(InvokeWith({a}));
  if (line) *line = text;
  const Recording r = ParseRecording(HeaderText() + text + "\n", "t.jsonl");
  EXPECT_EQ(1u, r.calls.size());
  return r.calls.at(0).args.at(0).in;
}

double Bits64(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
float Bits32(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

SAFEARRAY* Vector(VARTYPE vt, LONG lower, std::vector<LONG> values) {
  SAFEARRAYBOUND b{static_cast<ULONG>(values.size()), lower};
  SAFEARRAY* psa = SafeArrayCreate(vt, 1, &b);
  for (std::size_t i = 0; i < values.size(); ++i) {
    LONG index = lower + static_cast<LONG>(i);
    if (vt == VT_I4) {
      SafeArrayPutElement(psa, &index, &values[i]);
    } else if (vt == VT_I2) {
      SHORT s = static_cast<SHORT>(values[i]);
      SafeArrayPutElement(psa, &index, &s);
    }
  }
  return psa;
}

// Every kind of value a VARIANT of the platform layer carries, each through
// a line and back: the same value, and the same variant again when built
// from it.
TEST(RecordFormatTest, EveryVariantRoundTripsExactly) {
  Counted object;
  const wchar_t kNul[] = {L'a', 0, L'b'};
  const wchar_t kLone[] = {L'x', static_cast<wchar_t>(0xD800), L'y', static_cast<wchar_t>(0xDC05)};
  std::wstring nonBmp;
  if (sizeof(wchar_t) == 2) {
    nonBmp = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  } else {
    nonBmp = {static_cast<wchar_t>(0x1F600)};
  }

  const std::vector<std::pair<const char*, std::function<void(VARIANT*)>>> kCases = {
      {"EMPTY", [](VARIANT* v) { v->vt = VT_EMPTY; }},
      {"NULL", [](VARIANT* v) { v->vt = VT_NULL; }},
      {"I1 min",
       [](VARIANT* v) {
         v->vt = VT_I1;
         v->cVal = static_cast<CHAR>(-128);
       }},
      {"UI1 max",
       [](VARIANT* v) {
         v->vt = VT_UI1;
         v->bVal = 255;
       }},
      {"I2 min",
       [](VARIANT* v) {
         v->vt = VT_I2;
         v->iVal = -32768;
       }},
      {"UI2 max",
       [](VARIANT* v) {
         v->vt = VT_UI2;
         v->uiVal = 65535;
       }},
      {"I4 min",
       [](VARIANT* v) {
         v->vt = VT_I4;
         v->lVal = std::numeric_limits<LONG>::min();
       }},
      {"UI4 max",
       [](VARIANT* v) {
         v->vt = VT_UI4;
         v->ulVal = 0xFFFFFFFFu;
       }},
      {"INT",
       [](VARIANT* v) {
         v->vt = VT_INT;
         v->intVal = -7;
       }},
      {"UINT",
       [](VARIANT* v) {
         v->vt = VT_UINT;
         v->uintVal = 7;
       }},
      {"I8 min",
       [](VARIANT* v) {
         v->vt = VT_I8;
         v->llVal = std::numeric_limits<LONGLONG>::min();
       }},
      {"UI8 max",
       [](VARIANT* v) {
         v->vt = VT_UI8;
         v->ullVal = ~0ull;
       }},
      {"R4 0.1",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = 0.1f;
       }},
      {"R4 max",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = std::numeric_limits<float>::max();
       }},
      {"R4 subnormal",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = Bits32(1);
       }},
      {"R4 -0",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = -0.0f;
       }},
      {"R4 signalling NaN",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = Bits32(0xFF800001u);
       }},
      {"R4 quiet NaN",
       [](VARIANT* v) {
         v->vt = VT_R4;
         v->fltVal = Bits32(0x7FC00000u);
       }},
      {"R8 0.1",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = 0.1;
       }},
      {"R8 integral",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = 1e21;
       }},
      {"R8 subnormal",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = Bits64(1);
       }},
      {"R8 -0",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = -0.0;
       }},
      {"R8 +inf",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = HUGE_VAL;
       }},
      {"R8 -inf",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = -HUGE_VAL;
       }},
      {"R8 NaN",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = Bits64(0x7FF8000000000000ull);
       }},
      {"R8 NaN payload",
       [](VARIANT* v) {
         v->vt = VT_R8;
         v->dblVal = Bits64(0xFFF8000000000123ull);
       }},
      {"DATE",
       [](VARIANT* v) {
         v->vt = VT_DATE;
         v->date = 45295.640833333336;
       }},
      {"CY min",
       [](VARIANT* v) {
         v->vt = VT_CY;
         v->cyVal.int64 = std::numeric_limits<LONGLONG>::min();
       }},
      {"CY -0.5",
       [](VARIANT* v) {
         v->vt = VT_CY;
         v->cyVal.int64 = -5000;
       }},
      {"DECIMAL max",
       [](VARIANT* v) {
         v->vt = VT_DECIMAL;
         v->decVal.Hi32 = 0xFFFFFFFFu;
         v->decVal.Lo64 = ~0ull;
         v->decVal.scale = 28;
         v->decVal.sign = 0x80;
         v->vt = VT_DECIMAL;
       }},
      {"DECIMAL 1.50",
       [](VARIANT* v) {
         v->decVal.Lo64 = 150;
         v->decVal.scale = 2;
         v->vt = VT_DECIMAL;
       }},
      {"BOOL true",
       [](VARIANT* v) {
         v->vt = VT_BOOL;
         v->boolVal = VARIANT_TRUE;
       }},
      {"BOOL other",
       [](VARIANT* v) {
         v->vt = VT_BOOL;
         v->boolVal = 5;
       }},
      {"ERROR",
       [](VARIANT* v) {
         v->vt = VT_ERROR;
         v->scode = DISP_E_PARAMNOTFOUND;
       }},
      {"BSTR embedded NUL",
       [&](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = SysAllocStringLen(kNul, 3);
       }},
      {"BSTR lone surrogates",
       [&](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = SysAllocStringLen(kLone, 4);
       }},
      {"BSTR non-BMP",
       [&](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = SysAllocStringLen(nonBmp.data(), static_cast<UINT>(nonBmp.size()));
       }},
      {"BSTR quotes and controls",
       [](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = SysAllocString(L"\"\\\n\t\x01\x7f\xe9");
       }},
      {"BSTR null",
       [](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = nullptr;
       }},
      {"BSTR empty",
       [](VARIANT* v) {
         v->vt = VT_BSTR;
         v->bstrVal = SysAllocString(L"");
       }},
      {"DISPATCH null",
       [](VARIANT* v) {
         v->vt = VT_DISPATCH;
         v->pdispVal = nullptr;
       }},
      {"UNKNOWN",
       [&](VARIANT* v) {
         v->vt = VT_UNKNOWN;
         v->punkVal = &object;
         object.AddRef();
       }},
      {"ARRAY|I4 from -3",
       [](VARIANT* v) {
         v->vt = VT_ARRAY | VT_I4;
         v->parray = Vector(VT_I4, -3, {1, -2, 3});
       }},
      {"ARRAY|I4 null",
       [](VARIANT* v) {
         v->vt = VT_ARRAY | VT_I4;
         v->parray = nullptr;
       }},
      {"ARRAY|I2 descriptor without data",
       [](VARIANT* v) {
         v->vt = VT_ARRAY | VT_I2;
         SafeArrayAllocDescriptorEx(VT_I2, 1, &v->parray);
         v->parray->rgsabound[0].cElements = 4;
       }},
      {"ARRAY|I2 no elements",
       [](VARIANT* v) {
         v->vt = VT_ARRAY | VT_I2;
         v->parray = Vector(VT_I2, 5, {});
       }},
      {"ARRAY|BSTR 2x3",
       [&](VARIANT* v) {
         SAFEARRAYBOUND b[2] = {{2, 1}, {3, -1}};
         v->vt = VT_ARRAY | VT_BSTR;
         v->parray = SafeArrayCreate(VT_BSTR, 2, b);
         BSTR* data = nullptr;
         SafeArrayAccessData(v->parray, reinterpret_cast<void**>(&data));
         data[0] = SysAllocStringLen(kLone, 4);
         data[4] = SysAllocString(L"e");  // the rest stay null
         SafeArrayUnaccessData(v->parray);
       }},
      {"ARRAY|VARIANT 3 dims",
       [&](VARIANT* v) {
         SAFEARRAYBOUND b[3] = {{1, 0}, {2, 10}, {1, -5}};
         v->vt = VT_ARRAY | VT_VARIANT;
         v->parray = SafeArrayCreate(VT_VARIANT, 3, b);
         VARIANT* data = nullptr;
         SafeArrayAccessData(v->parray, reinterpret_cast<void**>(&data));
         data[0].vt = VT_BSTR;
         data[0].bstrVal = SysAllocString(L"inner");
         data[1].vt = VT_ARRAY | VT_I4;
         data[1].parray = Vector(VT_I4, 0, {9});
         SafeArrayUnaccessData(v->parray);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    Var original;
    c.second(&original.v);
    Numbers numbers;
    const Value value = ValueFromVariant(original.v, std::ref(numbers));
    std::string line;
    const Value back = ThroughLine(value, &line);
    EXPECT_TRUE(value == back) << line;

    // The value builds the same variant again.
    Var rebuilt;
    ASSERT_EQ(S_OK, VariantFromValue(back, &rebuilt.v, [&](long n, VARTYPE) -> IUnknown* {
                return n == 2 ? (object.AddRef(), &object) : nullptr;
              }));
    Numbers again;
    EXPECT_TRUE(value == ValueFromVariant(rebuilt.v, std::ref(again))) << line;
  }
  EXPECT_EQ(1u, object.refs) << "a reference left over";
}

// By-reference values: what the caller's storage held before and after the
// call, and the recorded value stored back into the caller's storage.
TEST(RecordFormatTest, ByReferenceArgumentsKeepBothValues) {
  BSTR text = SysAllocString(L"before");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BYREF | VT_BSTR;
  arg.pbstrVal = &text;
  Numbers numbers;
  Argument a;
  a.in = ValueFromVariant(arg, std::ref(numbers));
  SysFreeString(text);
  text = SysAllocString(L"after");
  a.out = ValueFromVariant(arg, std::ref(numbers));
  a.name = DISPID_PROPERTYPUT;
  const std::string line = CallLine(InvokeWith({a}));
  EXPECT_NE(
      std::string::npos,
      line.find("{\"vt\":\"BYREF|BSTR\",\"v\":\"before\",\"out\":{\"vt\":\"BYREF|BSTR\",\"v\":"
                "\"after\"},\"named\":-3}"))
      << line;
  const Recording r = ParseRecording(HeaderText() + line + "\n", "t.jsonl");
  const Argument& got = r.calls.at(0).args.at(0);
  EXPECT_TRUE(got.in == a.in);
  ASSERT_TRUE(got.out.has_value());
  EXPECT_TRUE(*got.out == *a.out);
  EXPECT_EQ(DISPID_PROPERTYPUT, got.name.value_or(0));

  // Stored back: the caller's string is replaced, the old one freed.
  SysFreeString(text);
  text = SysAllocString(L"other");
  ASSERT_EQ(S_OK, StoreByReference(*got.out, arg, nullptr));
  EXPECT_EQ(std::wstring(L"after"), std::wstring(text, SysStringLen(text)));
  SysFreeString(text);

  // A variant by reference holding an array, and a null reference.
  SAFEARRAY* psa = Vector(VT_I2, 1, {4, 5});
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_ARRAY | VT_I2;
  inner.parray = psa;
  VARIANT byVariant;
  VariantInit(&byVariant);
  byVariant.vt = VT_BYREF | VT_VARIANT;
  byVariant.pvarVal = &inner;
  const Value v = ValueFromVariant(byVariant, std::ref(numbers));
  EXPECT_TRUE(v == ThroughLine(v));
  VariantClear(&inner);
  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_BYREF | VT_I4;
  nullRef.byref = nullptr;
  const Value n = ValueFromVariant(nullRef, std::ref(numbers));
  EXPECT_TRUE(n.nullReference);
  EXPECT_TRUE(n == ThroughLine(n));
}

// Text stays text in the line, readable in a diff: no base64, escapes only
// where JSON needs them, the units that are no character listed apart.
TEST(RecordFormatTest, TextIsWrittenAsReadableJson) {
  const struct {
    std::wstring units;
    const char* expected;
  } kCases[] = {
      {std::wstring(L"a\0b", 3), "\"v\":\"a\\u0000b\""},
      {L"h\u00e9llo \"q\"", "\"v\":\"h\xc3\xa9llo \\\"q\\\"\""},
      {std::wstring{L'x', static_cast<wchar_t>(0xDC00)},
       "\"v\":{\"text\":\"x\xef\xbf\xbd\",\"raw\":[[1,56320]]}"},
  };
  for (const auto& c : kCases) {
    Value v;
    v.vt = VT_BSTR;
    v.text = c.units;
    std::string line;
    ThroughLine(v, &line);
    EXPECT_NE(std::string::npos, line.find(c.expected)) << line;
  }
}

struct Refusal {
  const char* name;
  std::string text;
  std::size_t line;
  const char* what;
};

// The reader names the file and the line, and says what is wrong.
TEST(RecordReaderTest, RefusesBadRecordingsAtTheirLine) {
  const std::string header = HeaderText();
  Call one = InvokeWith({});
  const std::string first = CallLine(one) + "\n";
  Call two = one;
  two.sequence = 2;
  const std::string second = CallLine(two) + "\n";
  auto swap = [](std::string s, const std::string& from, const std::string& to) {
    const std::size_t at = s.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return s.replace(at, from.size(), to);
  };
  const std::vector<Refusal> kCases = {
      {"empty", "", 1, "no header line"},
      {"cut off", header + first + second.substr(0, 40), 3, "cut off"},
      {"cut off at the end of a line", header + first.substr(0, first.size() - 1), 2, "cut off"},
      {"reordered", header + second + first, 3, "sequence 1 after 2: the calls are out of order"},
      {"repeated", header + first + first, 3, "sequence 1 after 1"},
      {"corrupted", header + swap(first, "\"dispid\":7", "\"dispid\":7x"), 2, "not JSON"},
      {"empty line", header + "\n" + first, 2, "an empty line"},
      {"not a recording", "{\"a\":1}\n", 1, "not a recording"},
      {"another version", swap(header, "\"version\":1", "\"version\":2"), 1,
       "format version 2: this library reads version 1"},
      {"unknown key", header + swap(first, "\"seq\":1", "\"seq\":1,\"extra\":0"), 2,
       "unknown key \"extra\""},
      {"key twice", header + swap(first, "\"seq\":1", "\"seq\":1,\"seq\":1"), 2,
       "the key \"seq\" is given twice"},
      {"missing field", header + swap(first, "\"status\":\"0x00000000\",", ""), 2,
       "has no \"status\""},
      {"bad status", header + swap(first, "\"0x00000000\"", "\"0\""), 2,
       "\"status\" must be a status"},
      {"bad kind", header + swap(first, "\"METHOD\"", "\"CALL\""), 2, "\"kind\" is no call kind"},
      {"I1 out of range",
       header + swap(first, "\"args\":[]", "\"args\":[{\"vt\":\"I1\",\"v\":128}]"), 2,
       "args[0].v must be an integer from -128 to 127"},
      {"unknown type", header + swap(first, "\"args\":[]", "\"args\":[{\"vt\":\"I9\",\"v\":1}]"), 2,
       "args[0].vt is no variant type"},
      {"elements and bounds differ",
       header +
           swap(first, "\"args\":[]",
                "\"args\":[{\"vt\":\"ARRAY|I4\",\"element\":\"I4\",\"bounds\":[[0,2]],\"v\":[1]}]"),
       2, "has 1 elements; the bounds give 2"},
      {"raw unit is a character",
       header +
           swap(first, "\"args\":[]",
                "\"args\":[{\"vt\":\"BSTR\",\"v\":{\"text\":\"\xef\xbf\xbd\",\"raw\":[[0,65]]}}]"),
       2, "the unit is a character"},
      {"out on a value argument",
       header + swap(first, "\"args\":[]",
                     "\"args\":[{\"vt\":\"I4\",\"v\":1,\"out\":{\"vt\":\"I4\",\"v\":2}}]"),
       2, "only a by-reference argument has one"},
      {"nested too deeply",
       header + swap(first, "\"args\":[]",
                     "\"args\":[" + std::string(80, '[') + std::string(80, ']') + "]"),
       2, "nested too deeply"},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      ParseRecording(c.text, "r.jsonl");
      ADD_FAILURE() << "accepted";
    } catch (const ReadError& e) {
      EXPECT_EQ("r.jsonl", e.File());
      EXPECT_EQ(c.line, e.Line()) << e.what();
      EXPECT_NE(std::string::npos, e.What().find(c.what)) << e.what();
      EXPECT_EQ(0u, std::string(e.what()).rfind("r.jsonl:" + std::to_string(c.line) + ": ", 0));
    }
  }
}

// Every kind of call, with its exception and its items, through its line.
TEST(RecordReaderTest, EveryCallKindRoundTrips) {
  std::vector<Call> calls;
  Call invoke = InvokeWith({});
  invoke.status = DISP_E_EXCEPTION;
  invoke.hasResult = true;
  invoke.exception = ExceptionInfo{3,
                                   static_cast<SCODE>(0x80070490),
                                   std::wstring(L"VardelSim"),
                                   std::wstring(L"no tag 'X'"),
                                   std::nullopt,
                                   17};
  calls.push_back(invoke);
  Call names;
  names.kind = CallKind::kGetIDsOfNames;
  names.names = {std::wstring(L"Open"), std::nullopt};
  names.dispids = {100, DISPID_UNKNOWN};
  names.status = DISP_E_UNKNOWNNAME;
  calls.push_back(names);
  Call next;
  next.kind = CallKind::kNext;
  next.count = 3;
  Value item;
  item.vt = VT_DISPATCH;
  item.object = 9;
  next.items = {item, item};
  next.status = S_FALSE;
  calls.push_back(next);
  Call skip;
  skip.kind = CallKind::kSkip;
  skip.count = 2;
  calls.push_back(skip);
  Call clone;
  clone.kind = CallKind::kClone;
  clone.hasResult = true;
  clone.result.vt = VT_UNKNOWN;
  clone.result.object = 12;
  calls.push_back(clone);
  Call mismatch = InvokeWith({});
  mismatch.status = DISP_E_TYPEMISMATCH;
  mismatch.argErr = 1;
  mismatch.flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  calls.push_back(mismatch);

  std::string text = HeaderText();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    calls[i].sequence = i + 1;
    calls[i].thread = 1 + i % 2;
    calls[i].object = 3;
    text += CallLine(calls[i]) + "\n";
  }
  const Recording r = ParseRecording(text, "t.jsonl");
  EXPECT_EQ(42u, r.header.seed.value_or(0));
  EXPECT_EQ("virtual", r.header.clock);
  ASSERT_EQ(calls.size(), r.calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    // Written again, the line is the same: nothing was lost on the way.
    EXPECT_EQ(CallLine(calls[i]), CallLine(r.calls[i]));
  }
  EXPECT_EQ(std::wstring(L"no tag 'X'"), r.calls[0].exception->description.value());
  EXPECT_FALSE(r.calls[0].exception->helpFile.has_value());
  EXPECT_EQ(DISPID_UNKNOWN, r.calls[1].dispids[1]);
}

class RecordWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("vardel_record_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static Header SomeHeader() {
    Header h;
    h.library = "7.0.0";
    h.system = "Linux";
    h.started = "2027-01-04T15:00:00.000Z";
    h.clock = "steady";
    return h;
  }

  std::filesystem::path dir_;
};

// Each line is on disk once written (a crash keeps it, in the .part file);
// the target is replaced only by the rename at the end.
TEST_F(RecordWriterTest, LinesReachTheDiskAsWrittenAndTheTargetOnlyAtCommit) {
  const std::string target = Path("r.jsonl");
  { std::ofstream(target, std::ios::binary) << "old contents\n"; }
  RecordWriter writer(target, SomeHeader());
  EXPECT_EQ(target + ".part", writer.TemporaryPath());
  Call c = InvokeWith({});
  writer.Write(c);
  const std::string partial = Contents(writer.TemporaryPath());
  EXPECT_EQ(HeaderLine(SomeHeader()) + "\n" + CallLine(c) + "\n", partial);
  EXPECT_EQ("old contents\n", Contents(target));
  // What a crash leaves reads as a recording.
  EXPECT_EQ(1u, ParseRecording(partial, "part").calls.size());
  writer.Commit();
  EXPECT_EQ(partial, Contents(target));
  EXPECT_FALSE(std::filesystem::exists(writer.TemporaryPath()));
}

TEST_F(RecordWriterTest, AbandonLeavesTheTargetAsItWas) {
  const std::string target = Path("r.jsonl");
  { std::ofstream(target, std::ios::binary) << "old\n"; }
  {
    RecordWriter writer(target, SomeHeader());
    writer.Write(InvokeWith({}));
    writer.Abandon();
  }
  EXPECT_EQ("old\n", Contents(target));
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST_F(RecordWriterTest, AFolderThatIsMissingIsAnError) {
  EXPECT_THROW(RecordWriter(Path("no/such/folder/r.jsonl"), SomeHeader()), WriteError);
}

// A secret that a rule replaces in one place but that appears in another
// is caught by the check: the recording is refused and removed.
TEST_F(RecordWriterTest, ASecretLeftInALineRefusesTheRecording) {
  const RedactionRules rules = RedactionRules::Parse(
      "{\"rule\":\"secret\",\"dispid\":7,\"pattern\":\"alice\",\"placeholder\":\"<user>\"}\n",
      "rules");
  const std::string target = Path("r.jsonl");
  RecordWriter writer(target, SomeHeader(), rules);
  Argument a;
  a.in.vt = VT_BSTR;
  a.in.text = L"/home/alice/p.vdx";
  Call c = InvokeWith({a});
  writer.Write(c);  // replaced: written
  EXPECT_NE(std::string::npos, Contents(writer.TemporaryPath()).find("/home/<user>/p.vdx"));
  c.sequence = 2;
  c.dispid = 8;  // the rule does not replace it here
  try {
    writer.Write(c);
    ADD_FAILURE() << "written";
  } catch (const WriteError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("secret rule of line 1")) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(writer.TemporaryPath()));
  EXPECT_FALSE(std::filesystem::exists(target));
  c.sequence = 3;
  EXPECT_THROW(writer.Write(c), WriteError);
}

TEST(RedactionRulesTest, RulesNameValuesByMemberAndPlace) {
  const RedactionRules rules = RedactionRules::Parse(
      "# times and handles\n"
      "{\"rule\":\"volatile\",\"dispid\":16,\"at\":\"result\"}\n"
      "\n"
      "{\"rule\":\"volatile\",\"kind\":\"PUT\",\"at\":\"arg*\"}\n"
      "{\"rule\":\"secret\",\"dispid\":100,\"at\":\"arg1\",\"placeholder\":\"<project>\"}\n"
      "{\"rule\":\"secret\",\"at\":\"exception.*\",\"pattern\":\"[A-Z]:\\\\\\\\Users\\\\\\\\[^"
      "\\\\\\\\]+\","
      "\"placeholder\":\"<home>\"}\n",
      "rules.jsonl");
  ASSERT_EQ(4u, rules.Rules().size());
  Call get = InvokeWith({});
  get.dispid = 16;
  get.flags = DISPATCH_PROPERTYGET;
  Call put = get;
  put.flags = DISPATCH_PROPERTYPUT;
  const struct {
    const Call* call;
    const char* place;
    bool isVolatile;
  } kCases[] = {
      {&get, "result", true},
      {&get, "arg1", false},
      {&put, "arg2", true},
      {&put, "result", true},  // the DISPID's rule
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.place);
    EXPECT_EQ(c.isVolatile, rules.IsVolatile(*c.call, c.place));
  }

  Argument path;
  path.in.vt = VT_BSTR;
  path.in.text = L"C:\\Users\\bob\\line3.vdx";
  Call open = InvokeWith({path});
  open.dispid = 100;
  open.status = DISP_E_EXCEPTION;
  open.exception = ExceptionInfo{};
  open.exception->description = L"cannot open C:\\Users\\bob\\line3.vdx";
  EXPECT_TRUE(rules.IsVolatile(open, "arg1"));  // replaced whole: nothing to compare
  rules.Apply(&open);
  EXPECT_EQ(std::wstring(L"<project>"), open.args[0].in.text.value());
  EXPECT_EQ("<project>", open.args[0].in.redacted);
  EXPECT_EQ(std::wstring(L"cannot open <home>\\line3.vdx"), open.exception->description.value());
  EXPECT_EQ(nullptr, rules.FindSecret(open));
}

TEST(RedactionRulesTest, BadRulesAreRefusedAtTheirLine) {
  const struct {
    const char* text;
    const char* what;
  } kCases[] = {
      {"{\"rule\":\"hidden\"}", "\"rule\" is \"volatile\" or \"secret\""},
      {"{\"rule\":\"secret\",\"pattern\":\"x\"}", "needs a placeholder"},
      {"{\"rule\":\"secret\",\"pattern\":\"(\",\"placeholder\":\"p\"}", "no regular expression"},
      {"{\"rule\":\"volatile\",\"pattern\":\"x\"}", "takes no pattern"},
      {"{\"rule\":\"volatile\",\"where\":1}", "unknown key \"where\""},
      {"{\"rule\":\"volatile\",\"dispid\":\"7\"}", "\"dispid\" must be a 32-bit integer"},
      {"rule volatile", "not JSON"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      RedactionRules::Parse(std::string("# first\n") + c.text + "\n", "rules");
      ADD_FAILURE() << "accepted";
    } catch (const ReadError& e) {
      EXPECT_EQ(2u, e.Line());
      EXPECT_NE(std::string::npos, e.What().find(c.what)) << e.what();
    }
  }
}

TEST(RedactionRulesTest, PlacePatterns) {
  const struct {
    const char* pattern;
    const char* place;
    bool matches;
  } kCases[] = {
      {"*", "arg1", true},
      {"arg*", "arg12.out", true},
      {"arg*.out", "arg2.out", true},
      {"arg*.out", "arg2", false},
      {"result", "results", false},
      {"*.description", "exception.description", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc Z", false},
      {"", "", true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.matches, PlaceMatches(c.pattern, c.place)) << c.pattern << " ~ " << c.place;
}

}  // namespace

#ifdef VARDEL_SOURCE_DIR
// The reader's seed recordings: sessions of the tool, every type and every
// kind of call written by hand, and two that must be refused.
TEST(RecordReaderTest, SeedRecordingsReadOrAreRefusedAtTheirLine) {
  const std::string dir = std::string(VARDEL_SOURCE_DIR) + "/fuzz/corpus/RecordReader/";
  const struct {
    const char* file;
    std::size_t calls;      // read: this many calls
    std::size_t refusedAt;  // or refused at this line
  } kCases[] = {
      {"tags_session.jsonl", 2, 0}, {"info_session.jsonl", 14, 0}, {"every_type.jsonl", 1, 0},
      {"call_kinds.jsonl", 7, 0},   {"truncated.jsonl", 0, 4},     {"reordered.jsonl", 0, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    try {
      const Recording r = ReadRecording(dir + c.file);
      EXPECT_EQ(0u, c.refusedAt) << "read";
      EXPECT_EQ(c.calls, r.calls.size());
    } catch (const ReadError& e) {
      EXPECT_EQ(c.refusedAt, e.Line()) << e.what();
    }
  }
}
#endif
