// Projects against the simulator through IDispVardelServices and the
// controller's file and XML members: round trips, copies, header fields,
// exports and imports.
#include "sim_support.h"

namespace sim_tests {
namespace {

using SimProjectTest = SimTest;

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failed call the test goes on with whatever text v holds, and the message gives the
// controller's reason.
std::wstring Property(IDispController& c, long scope, const wchar_t* object, const wchar_t* name) {
  CString v;
  EXPECT_EQ(S_OK, c.GetProperty(scope, object, name, &v)) << N(Text(c.GetErrorDescription()));
  return Text(v);
}

TEST_F(SimProjectTest, SampleSavedAsIsTheSameFileByteForByte) {
  IDispController c;
  Open(SamplePath(), &c);
  const std::wstring out = Temp("same.vdx");
  ASSERT_EQ(S_OK, c.SaveAs(out.c_str())) << N(Text(c.GetErrorDescription()));
  // Compares bytes, so the writer must reproduce the layout and attribute order of the sample as
  // well as its values.
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(out));
  CString path;
  // SaveAs also moves the open project to the new path, so a later Save would go there.
  ASSERT_EQ(S_OK, c.GetFilePath(&path));
  EXPECT_EQ(out, Text(path));
}

TEST_F(SimProjectTest, ChangedTagsAndPropertiesSurviveSaveAndReopen) {
  const std::wstring path = SampleCopy();
  {
    IDispController c;
    Open(path, &c);
    // Starts as the opposite of the expected answer, so a call that returned S_OK without setting
    // it would fail the test.
    BOOL dirty = TRUE;
    ASSERT_EQ(S_OK, c.GetProjectIsDirty(&dirty));
    EXPECT_FALSE(dirty);

    ASSERT_EQ(S_OK, c.SetDescription(L"Line 3 after the refit"));
    ASSERT_EQ(S_OK, c.SetProjectCommPath(L"SIM!Line3\\Backplane\\2"));
    ASSERT_EQ(S_OK, c.SetProperty(0, L"", L"Revision", L"4.3"));
    // Written in base 16 and read back in decimal: 16#0400 is 4 * 256 = 1024.
    ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_ConveyorSpeed", L"Value", L"16#0400"));
    ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_ZoneTemps[1]", L"Value", L"63.5"));
    ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_ZoneTemps[1]", L"Comment", L"Zone 2, heat"));
    ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_Recipe", L"ExternalAccess", L"ReadOnly"));

    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, c.CreateDataServer(&d));
    IDispDataServer ds(d, TRUE);
    ASSERT_EQ(S_OK, ds.Add(0, L"Line3_Messages[2]", 0, &d));
    IDispDataItem message(d, TRUE);
    // The raw form of a string is a four-byte length, low byte first, and then the characters: 5
    // and "Hello".
    const BYTE text[] = {5, 0, 0, 0, 'H', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(S_OK, message.WriteRawValue(text, sizeof text, 0))
        << N(Text(message.GetErrorDescription()));
    ASSERT_EQ(S_OK, ds.Add(0, L"Line3_BottleCount", 0, &d));
    IDispDataItem count(d, TRUE);
    ASSERT_EQ(S_OK, count.SetComment(L"Bottles filled today"));
    // Sets bit 20 alone. The count 184233 is below 2^18, so that bit was clear, and the value
    // becomes 184233 + 1048576 = 1232809, which is checked after reopening.
    ASSERT_EQ(S_OK, count.WriteBoolValue(TRUE, 20));

    // The changes made through the data server count as unsaved along with those made on the
    // controller, and Save clears the flag for both.
    ASSERT_EQ(S_OK, c.GetProjectIsDirty(&dirty));
    EXPECT_TRUE(dirty);
    ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
    ASSERT_EQ(S_OK, c.GetProjectIsDirty(&dirty));
    EXPECT_FALSE(dirty);
  }
  // Taken before the project is opened again, as the reference for the second save at the end.
  const std::string saved = ReadFile(path);
  IDispController c;
  Open(path, &c);
  CString text;
  ASSERT_EQ(S_OK, c.GetDescription(&text));
  EXPECT_EQ(L"Line 3 after the refit", Text(text));
  ASSERT_EQ(S_OK, c.GetProjectCommPath(&text));
  EXPECT_EQ(L"SIM!Line3\\Backplane\\2", Text(text));
  EXPECT_EQ(L"4.3", Property(c, 0, L"", L"Revision"));
  EXPECT_EQ(L"1024", Property(c, 1, L"Line3_ConveyorSpeed", L"Value"));
  EXPECT_EQ(L"63.5", Property(c, 1, L"Line3_ZoneTemps[1]", L"Value"));
  EXPECT_EQ(L"Zone 2, heat", Property(c, 1, L"Line3_ZoneTemps[1]", L"Comment"));
  // Element 1 got a new comment; its neighbour must still have its own.
  EXPECT_EQ(L"Zone 1, preheat", Property(c, 1, L"Line3_ZoneTemps[0]", L"Comment"));
  EXPECT_EQ(L"ReadOnly", Property(c, 1, L"Line3_Recipe", L"ExternalAccess"));
  // The lambda keeps the data server and the item in a scope of their own, so both are released
  // before the comparison. It reads the whole array to show that writing element 2 left the first
  // two messages as they were.
  EXPECT_EQ(L"['Ready', 'Low CO2 pressure', 'Hello']", [&] {
    IDispatch* d = nullptr;
    EXPECT_EQ(S_OK, c.CreateDataServer(&d));
    IDispDataServer ds(d, TRUE);
    EXPECT_EQ(S_OK, ds.Add(0, L"Line3_Messages", 0, &d));
    IDispDataItem all(d, TRUE);
    CString v;
    EXPECT_EQ(S_OK, all.GetFormattedValueString(5, &v));
    return Text(v);
  }());
  EXPECT_EQ(std::to_wstring(184233 | (1 << 20)), Property(c, 1, L"Line3_BottleCount", L"Value"));
  EXPECT_EQ(L"Bottles filled today", Property(c, 1, L"Line3_BottleCount", L"Comment"));
  // Everything else is as it was, and saving again changes nothing.
  const std::wstring again = Temp("again.vdx");
  ASSERT_EQ(S_OK, c.SaveAs(again.c_str()));
  // Loading and saving a project that the simulator wrote must give the same bytes, so repeated
  // saves do not drift.
  EXPECT_EQ(saved, ReadFile(again));
}

TEST_F(SimProjectTest, RawWritesKeepTheProjectSavable) {
  const std::wstring path = SampleCopy();
  {
    IDispController c;
    Open(path, &c);
    IDispatch* d = nullptr;
    ASSERT_EQ(S_OK, c.CreateDataServer(&d));
    IDispDataServer ds(d, TRUE);
    ASSERT_EQ(S_OK, ds.Add(0, L"Line3_Recipe", 0, &d));
    IDispDataItem recipe(d, TRUE);
    // A length of 4, then a control character, a tab, a markup character and a byte above ASCII.
    // All four must survive the XML file; the Value property shows three of them as a dollar sign
    // and two hex digits, and the less-than sign as itself.
    const BYTE controls[] = {4, 0, 0, 0, 0x01, '\t', '<', 0xE9};
    ASSERT_EQ(S_OK, recipe.WriteRawValue(controls, sizeof controls, 0))
        << N(Text(recipe.GetErrorDescription()));
    // A string with a zero byte is refused even though its length of 2 is right. The four bytes
    // written before must stay, as the reopened project shows.
    const BYTE zero[] = {2, 0, 0, 0, 'a', 0};
    EXPECT_LT(recipe.WriteRawValue(zero, sizeof zero, 0), 0);
    ASSERT_EQ(S_OK, ds.Add(0, L"Line3_Pressure", 0, &d));
    IDispDataItem pressure(d, TRUE);
    // Low byte first this is 0x7FC00000, a NaN. It has no text in the REAL grammar, so a project
    // holding it could not be read back; it is refused at the write instead of at the save.
    const BYTE nan[] = {0, 0, 0xC0, 0x7F};
    EXPECT_LT(pressure.WriteRawValue(nan, sizeof nan, 0), 0);
    EXPECT_NE(std::wstring::npos, Text(pressure.GetErrorDescription()).find(L"finite"));
    ASSERT_EQ(S_OK, c.Save()) << N(Text(c.GetErrorDescription()));
  }
  IDispController c;
  Open(path, &c);
  CString v;
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_Recipe", L"Value", &v));
  EXPECT_EQ(L"'$01$09<$E9'", Text(v));
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_Pressure", L"Value", &v));
  EXPECT_EQ(L"2.75", Text(v));
}

TEST_F(SimProjectTest, InfoFromVdxFileGivesTheHeaderFields) {
  CString f[10];
  ASSERT_EQ(S_OK, root.GetInfoFromVDXFile(SamplePath().c_str(), &f[0], &f[1], &f[2], &f[3], &f[4],
                                          &f[5], &f[6], &f[7], &f[8], &f[9]))
      << N(Text(root.GetErrorDescription()));
  const wchar_t* expected[10] = {L"1",
                                 L"Line3",
                                 L"55",
                                 L"VX-5570",
                                 L"Simulated VX-5570 controller",
                                 L"Bottling line 3: filler, capper and conveyors",
                                 L"4.2",
                                 L"SIM!Line3\\Backplane\\0",
                                 L"19",
                                 L"2"};
  // The ten fields come back as text in a fixed order, and the message counts them from 1. The
  // third, "55", is the same processor type that ProcessorTypeFromVDT returns as a number below.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(expected[k], Text(f[k])) << "field " << k + 1;

  long type = 0;
  ASSERT_EQ(S_OK, root.ProcessorTypeFromVDT(SamplePath().c_str(), &type));
  EXPECT_EQ(55, type);
}

TEST_F(SimProjectTest, CreatedProjectIsWrittenOnlyBySave) {
  const std::wstring path = Temp("new_line.vdx");
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, root.Create(path.c_str(), 42, &d));
  IDispController c(d, TRUE);
  CString name;
  ASSERT_EQ(S_OK, c.GetName(&name));
  // The new project takes its name from the file name without the extension.
  EXPECT_EQ(L"new_line", Text(name));
  // The test relies on ReadFile giving an empty string for a file that does not exist. Create has
  // only recorded the path so far.
  EXPECT_TRUE(ReadFile(path).empty());
  ASSERT_EQ(S_OK, c.Save());
  IDispController reopened;
  Open(path, &reopened);
  long type = 0;
  ASSERT_EQ(S_OK, reopened.GetProcessorType(&type));
  EXPECT_EQ(42, type);
}

TEST_F(SimProjectTest, CopiesAndConversions) {
  // A copy has no file name: Save is refused, SaveAs works.
  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, root.OpenCopyOf(SamplePath().c_str(), TRUE, &d));
  IDispController copy(d, TRUE);
  // Starts non-empty so that an empty result proves the call has set it; dirty starts as FALSE for
  // the same reason.
  CString path(L"x");
  ASSERT_EQ(S_OK, copy.GetFilePath(&path));
  EXPECT_TRUE(path.IsEmpty());
  BOOL dirty = FALSE;
  ASSERT_EQ(S_OK, copy.GetProjectIsDirty(&dirty));
  EXPECT_TRUE(dirty);
  // With no path to write to, Save fails, and its message points to SaveAs. The copy counts as
  // changed from the start because it has not been stored anywhere yet.
  EXPECT_LT(copy.Save(), 0);
  EXPECT_NE(std::wstring::npos, Text(copy.GetErrorDescription()).find(L"SaveAs"));
  ASSERT_EQ(S_OK, copy.SaveAs(Temp("copy.vdx").c_str()));

  // Read-only: nothing is written; the format version comes back.
  long version = 0;
  ASSERT_EQ(S_OK, root.OpenEx(SamplePath().c_str(), 1, &version, &d));
  IDispController readOnly(d, TRUE);
  EXPECT_EQ(1, version);
  // A read-only project refuses even a save under a new name, and the target file must not appear,
  // not even as a partial one.
  EXPECT_LT(readOnly.SaveAs(Temp("ro.vdx").c_str()), 0);
  EXPECT_TRUE(ReadFile(Temp("ro.vdx")).empty());

  const std::wstring dest = Temp("converted.vdx");
  // Convert writes the destination itself: the bytes are compared without any call to Save. The
  // controller it returns is already tied to the new path.
  ASSERT_EQ(S_OK, root.Convert(SamplePath().c_str(), dest.c_str(), &d));
  IDispController converted(d, TRUE);
  ASSERT_EQ(S_OK, converted.GetFilePath(&path));
  EXPECT_EQ(dest, Text(path));
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(dest));

  const std::wstring recovered = Temp("recovered.vdx");
  // Reads the converted file, not the sample, so equal bytes here mean that two steps in a row
  // have changed nothing.
  ASSERT_EQ(S_OK, root.SaveRecoveryFileAs(dest.c_str(), recovered.c_str()));
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(recovered));
}

TEST_F(SimProjectTest, ExportedTagsImportIntoAnotherProject) {
  IDispController source;
  Open(SamplePath(), &source);
  long count = 0;
  CString xml;
  ASSERT_EQ(S_OK, source.ExportXMLToString(1, L"Line3_ZoneTemps", 0, TRUE, &count, &xml));
  EXPECT_EQ(1, count);
  EXPECT_NE(std::wstring::npos,
            Text(xml).find(L"<Tag name=\"Line3_ZoneTemps\" type=\"REAL\" dim=\"4\""));

  IDispatch* d = nullptr;
  ASSERT_EQ(S_OK, root.Create(Temp("target.vdx").c_str(), 1, &d));
  IDispController target(d, TRUE);
  // Starts at -1 so that the 0 expected after a successful import is known to have been written by
  // the call.
  long errorLine = -1, imported = 0;
  ASSERT_EQ(S_OK,
            target.ImportXMLFromString(0, xml, L"", 0, L"export", FALSE, &errorLine, &imported))
      << N(Text(target.GetErrorDescription()));
  EXPECT_EQ(1, imported);
  EXPECT_EQ(0, errorLine);
  EXPECT_EQ(L"[45.5, 62.0, 71.25, 38.0]", Property(target, 1, L"Line3_ZoneTemps", L"Value"));

  // Adding it again is refused with the line of the tag; replacing works.
  errorLine = -1;
  // The name is already taken, so the same text that was accepted a moment ago is refused. The
  // line of the tag, 5, is reported in three places: in errorLine, after the label "export" in the
  // message, and by GetLastXPathErrorPosition.
  EXPECT_LT(target.ImportXMLFromString(0, xml, L"", 0, L"export", FALSE, &errorLine, &imported), 0);
  EXPECT_EQ(5, errorLine);
  EXPECT_NE(std::wstring::npos, Text(target.GetErrorDescription()).find(L"export:5:"))
      << N(Text(target.GetErrorDescription()));
  long position = 0;
  ASSERT_EQ(S_OK, target.GetLastXPathErrorPosition(&position));
  EXPECT_EQ(5, position);
  ASSERT_EQ(S_OK,
            target.ImportRawXMLFromString(0,
                                          L"<Tag name=\"Line3_ZoneTemps\" type=\"REAL\" dim=\"2\" "
                                          L"comment=\"x\"><Element/><Element/></Tag>",
                                          L"", FALSE, L"raw", 1, L"", FALSE, &errorLine, &imported))
      << N(Text(target.GetErrorDescription()));
  // The replacement has two elements without values, so they start at zero. Nothing is carried
  // over from the four old values.
  EXPECT_EQ(L"[0.0, 0.0]", Property(target, 1, L"Line3_ZoneTemps", L"Value"));
  EXPECT_EQ(L"", Property(target, 1, L"Line3_ZoneTemps", L"Comment"));

  // A broken import changes nothing.
  EXPECT_LT(
      target.ImportRawXMLFromString(
          0, L"<Tags>\n<Tag name=\"A\" type=\"INT\"/>\n<Tag name=\"B\" type=\"WORD\"/></Tags>", L"",
          TRUE, L"bad", 0, L"", FALSE, &errorLine, &imported),
      0);
  EXPECT_EQ(3, errorLine);
  CStringArray tags;
  ASSERT_EQ(S_OK, target.GetPropertyEnum(0, L"", L"Tags", 0, FALSE, &tags));
  ASSERT_EQ(1, tags.GetSize());

  // Buses come along from a project file.
  ASSERT_EQ(S_OK, target.PartialImportFromVDXFile(2, SamplePath().c_str(), L"", L"Line3_Net", 0,
                                                  L"", L"", FALSE, &errorLine, &imported))
      << N(Text(target.GetErrorDescription()));
  EXPECT_EQ(1, imported);
  EXPECT_EQ(L"192.168.3.1", Property(target, 2, L"Line3_Net", L"FirstAddress"));
}

// An export of every tag with its values is written from the project's own
// tags: after it, written or failed, the project still holds them all, found
// by name, and saves as before.
TEST_F(SimProjectTest, ExportsOfEveryTagLeaveTheProjectItsTags) {
  IDispController c;
  Open(SamplePath(), &c);
  const std::wstring tags = Property(c, 0, L"", L"TagCount");
  long count = 0;
  CString first, again;
  ASSERT_EQ(S_OK, c.ExportXMLToString(1, L"", 0, TRUE, &count, &first));
  EXPECT_EQ(tags, std::to_wstring(count));
  EXPECT_LT(c.ExportXMLToFile(1, L"", 0, TRUE, Temp("none/out.xml").c_str(), &count), 0);
  ASSERT_EQ(S_OK, c.ExportXMLToFile(1, L"", 0, TRUE, Temp("out.xml").c_str(), &count))
      << N(Text(c.GetErrorDescription()));
  ASSERT_EQ(S_OK, c.ExportXMLToString(1, L"", 0, TRUE, &count, &again));
  EXPECT_EQ(Text(first), Text(again));
  EXPECT_EQ(tags, Property(c, 0, L"", L"TagCount"));
  EXPECT_EQ(L"[45.5, 62.0, 71.25, 38.0]", Property(c, 1, L"Line3_ZoneTemps", L"Value"));
  ASSERT_EQ(S_OK, c.SaveAs(Temp("saved.vdx").c_str()));
  EXPECT_EQ(ReadFile(SamplePath()), ReadFile(Temp("saved.vdx")));
}

TEST_F(SimProjectTest, RootTypeValueAndLogin) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 7;
  ASSERT_EQ(S_OK, root.SetType(v));
  VARIANT got;
  VariantInit(&got);
  ASSERT_EQ(S_OK, root.GetType(&got));
  EXPECT_EQ(VT_I4, got.vt);
  EXPECT_EQ(7, got.lVal);
  VariantClear(&got);

  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"not a number");
  // With TRUE a text that is no number is refused; with FALSE the same variant is stored, and
  // GetType then returns a BSTR.
  EXPECT_LT(root.SetTypeEx(text, TRUE), 0);
  EXPECT_EQ(S_OK, root.SetTypeEx(text, FALSE));
  VariantClear(&text);
  ASSERT_EQ(S_OK, root.GetType(&got));
  EXPECT_EQ(VT_BSTR, got.vt);
  // GetType fills a variant that the caller must clear. The string made by this test is a separate
  // one and was cleared before the read.
  VariantClear(&got);

  BOOL supported = FALSE;
  // 7 is accepted and 8 is not, which fixes the upper limit of the supported interface versions.
  ASSERT_EQ(S_OK, root.IsInterfaceVersionSupported(7, &supported));
  EXPECT_TRUE(supported);
  ASSERT_EQ(S_OK, root.IsInterfaceVersionSupported(8, &supported));
  EXPECT_FALSE(supported);
  EXPECT_EQ(S_OK, root.CheckGlobalAccessRights(0x3));
  EXPECT_EQ(static_cast<long>(E_ACCESSDENIED), root.CheckGlobalAccessRights(0x10));

  // The starting text shows that a successful login leaves the message alone, while a refused one
  // replaces it with the reason.
  CString message(L"unchanged");
  EXPECT_EQ(S_OK, root.LoginUser(FALSE, message));
  EXPECT_EQ(L"unchanged", Text(message));
  EXPECT_LT(root.LoginUser(TRUE, message), 0);
  EXPECT_EQ(L"interactive login is not available in the simulator", Text(message));
  EXPECT_LT(root.LoginUserWithToken(L"", FALSE, message), 0);
  EXPECT_EQ(L"the token is empty", Text(message));
  EXPECT_EQ(S_OK, root.LoginUserWithToken(L"token-1", FALSE, message));
}

// A tag must hold one element as a scalar and one per index as an array:
// a project built by hand otherwise is refused by the writer, which would
// else read elements that were never made, and the file stays as it was.
TEST_F(SimProjectTest, ATagWithoutItsElementsIsRefusedBySaveAndTheFileKept) {
  const std::wstring path = SampleCopy();
  const std::string before = ReadFile(path);
  const struct {
    int dim;
    int elements;
    const wchar_t* says;
  } cases[] = {
      {0, 0, L"tag T holds 0 elements; a scalar holds one"},
      {0, 2, L"tag T holds 2 elements; a scalar holds one"},
      {3, 2, L"tag T holds 2 elements; an array of 3 holds 3"},
      {-1, 1, L"tag T holds 1 elements; a scalar holds one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    vardel_format::Project p;
    p.name = L"C";
    vardel_format::Tag t;
    t.name = L"T";
    t.dim = c.dim;
    for (int k = 0; k < c.elements; ++k) t.elements.emplace_back();
    p.tags.push_back(std::move(t));
    try {
      vardel_format::SaveProjectFile(p, path);
      ADD_FAILURE() << "saved";
    } catch (const vardel_format::Error& e) {
      EXPECT_EQ(vardel_format::kErrInvalidArg, e.scode());
      EXPECT_EQ(c.says, e.text());
    }
    EXPECT_EQ(before, ReadFile(path));
  }
}

}  // namespace
}  // namespace sim_tests
