// The simulator's controller object through IDispController and
// IDispPSController: identity, the simulated device's state, program edits,
// properties by name, components and module objects.
#include "sim_support.h"

namespace sim_tests {
namespace {

// The helpers take a getter as a member pointer, check its status and return the value it wrote,
// so a test can state an expected value in one line. On failure they add the controller's error
// description to the message.
class SimControllerTest : public SimSampleTest {
 protected:
  long Long(long (IDispController::*get)(long*)) {
    // The odd start value shows up in the comparison if a getter never writes its result. The
    // status check is an EXPECT because the fatal ASSERT form cannot be used in a function that
    // returns a value.
    long v = -999;
    EXPECT_EQ(S_OK, (c.*get)(&v)) << N(Text(c.GetErrorDescription()));
    return v;
  }
  bool Flag(long (IDispController::*get)(BOOL*)) {
    // BOOL is an integer, so whatever is not FALSE counts as true. The 7 would read as true if
    // left unwritten; the status check is what reports a getter that failed.
    BOOL v = 7;
    EXPECT_EQ(S_OK, (c.*get)(&v)) << N(Text(c.GetErrorDescription()));
    return v != FALSE;
  }
  std::wstring Str(long (IDispController::*get)(CString*)) {
    CString v;
    EXPECT_EQ(S_OK, (c.*get)(&v)) << N(Text(c.GetErrorDescription()));
    return Text(v);
  }
};

TEST_F(SimControllerTest, IdentityComesFromTheProjectFile) {
  EXPECT_EQ(L"Line3", Str(&IDispController::GetName));
  EXPECT_EQ(L"VX-5570", Str(&IDispController::GetProcessorTypeString));
  EXPECT_EQ(L"Simulated VX-5570 controller", Str(&IDispController::GetProcessorTypeDescription));
  EXPECT_EQ(L"Line3 main controller", Str(&IDispController::GetDeviceName));
  EXPECT_EQ(L"PowerLossHandler", Str(&IDispController::GetPowerLossProgramName));
  EXPECT_EQ(L"FaultHandler", Str(&IDispController::GetMajorFaultProgramName));
  EXPECT_EQ(path, Str(&IDispController::GetFilePath));
  EXPECT_EQ(L"SIM!Line3\\Backplane\\0", Str(&IDispController::GetCurrentCommPath));
  EXPECT_EQ(55, Long(&IDispController::GetProcessorType));
  EXPECT_EQ(12648430, Long(&IDispController::GetSerialNumber));
  EXPECT_EQ(14, Long(&IDispController::GetDeviceType));
  EXPECT_EQ(1, Long(&IDispController::GetRootModuleUId));
  EXPECT_EQ(2, Long(&IDispController::GetKeySwitchPosition));
  EXPECT_EQ(20, Long(&IDispController::GetSystemTaskBandwidth));
  // These getters write a short, which the Long helper cannot take, so one local is reused. Each
  // ASSERT stops the test before a value left from the previous call could be compared.
  short s = 0;
  ASSERT_EQ(S_OK, c.GetProductCode(&s));
  EXPECT_EQ(92, s);
  ASSERT_EQ(S_OK, c.GetProductRev(&s));
  EXPECT_EQ(33, s);
  ASSERT_EQ(S_OK, c.GetDeviceVendor(&s));
  EXPECT_EQ(7, s);
  EXPECT_TRUE(Flag(&IDispController::GetIOForcesEnabled));
  EXPECT_TRUE(Flag(&IDispController::GetIOForcesExist));
  EXPECT_FALSE(Flag(&IDispController::GetSFCForcesExist));
  EXPECT_FALSE(Flag(&IDispController::GetProjectIsDirtyFromAnotherWorkstation));

  // A name must be an identifier; a refused put changes nothing.
  EXPECT_EQ(static_cast<long>(E_INVALIDARG), c.SetName(L"Line 3"));
  // Reading the name back shows that the refused put left the old one in place.
  EXPECT_EQ(L"Line3", Str(&IDispController::GetName));
  ASSERT_EQ(S_OK, c.SetName(L"Line3b"));
  EXPECT_EQ(L"Line3b", Str(&IDispController::GetName));
  // The accepted rename is the change that marks the project as dirty.
  EXPECT_TRUE(Flag(&IDispController::GetProjectIsDirty));

  IDispatch* app = nullptr;
  ASSERT_EQ(S_OK, c.GetApplication(&app));
  // TRUE gives the reference to the driver, which releases it at the end of the scope.
  VardelServicesDispatchDriver application(app, TRUE);
  CString name;
  ASSERT_EQ(S_OK, application.GetString(1, &name));
  EXPECT_EQ(L"Vardel Services Simulator", Text(name));
}

// This is one long session, and each step starts from the state the last one left, so the order
// matters. The connected state goes from 0 (offline) to 1 (connected) to 2 (online) and back to 0.
TEST_F(SimControllerTest, TheDeviceGoesThroughItsStates) {
  EXPECT_EQ(0, Long(&IDispController::GetConnectedState));
  // Refusals are mostly checked as any negative status; where the reason matters, the error
  // description is searched as well, read straight after the failed call.
  EXPECT_LT(c.SetMode(1), 0);
  EXPECT_NE(std::wstring::npos, Text(c.GetErrorDescription()).find(L"not online"));
  EXPECT_LT(c.Download(FALSE, FALSE, 0, FALSE), 0);
  EXPECT_LT(c.LockController(), 0);

  ASSERT_EQ(S_OK, c.GoConnected());
  EXPECT_EQ(1, Long(&IDispController::GetConnectedState));
  // The communication path is fixed while connected. The same put succeeds at the end of this
  // test, once the controller is offline again.
  EXPECT_LT(c.SetCurrentCommPath(L"SIM!Elsewhere"), 0);
  // A download is possible from the merely connected state and takes the controller online by
  // itself. It also gives the device its first image, number 1.
  ASSERT_EQ(S_OK, c.Download(FALSE, TRUE, 1000, FALSE));
  EXPECT_EQ(2, Long(&IDispController::GetConnectedState));
  EXPECT_EQ(1, Long(&IDispController::GetImageID));
  // The download leaves the device stopped; it executes only after the change to mode 1.
  EXPECT_FALSE(Flag(&IDispController::GetIsExecuting));
  ASSERT_EQ(S_OK, c.SetMode(1));
  EXPECT_EQ(1, Long(&IDispController::GetMode));
  EXPECT_TRUE(Flag(&IDispController::GetIsExecuting));
  EXPECT_EQ(2, Long(&IDispController::GetIOMapLEDStatus));
  // The device is online by now, so it is the mode value that is refused and not the lack of a
  // connection.
  EXPECT_LT(c.SetMode(3), 0);

  ASSERT_EQ(S_OK, c.LockController());
  EXPECT_EQ(1, Long(&IDispController::GetControllerLockState));
  // The lock does not nest: a second lock fails even for the holder, and one unlock is enough to
  // free it.
  EXPECT_LT(c.LockController(), 0);
  // Holding the lock does not let its owner download; it blocks this same controller object too.
  EXPECT_LT(c.Download(TRUE, TRUE, 0, FALSE), 0);
  short status = 0;
  ASSERT_EQ(S_OK, c.GetDeviceStatus(&status));
  // Read while the device is both locked and executing, the status is the sum of these bits, 0xB1
  // or 177. Moving this call past the unlock or the mode change could alter it.
  EXPECT_EQ(0x01 | 0x10 | 0x20 | 0x80, status);
  ASSERT_EQ(S_OK, c.UnlockController());
  EXPECT_LT(c.UnlockController(), 0);

  // Each variable starts with the opposite of what is expected, so an output the call failed to
  // write shows up as a mismatch.
  BOOL match = FALSE, newer = TRUE, can = FALSE;
  long image = 0;
  ASSERT_EQ(S_OK, c.CanCorrelate(&match, &newer, &image, &can));
  EXPECT_TRUE(match);
  EXPECT_FALSE(newer);
  EXPECT_EQ(1, image);
  EXPECT_TRUE(can);

  EXPECT_LT(c.ClearMemory(), 0) << "not in Program mode";
  // Clearing needs mode 0. The same call was refused just above, while the device was in mode 1.
  ASSERT_EQ(S_OK, c.SetMode(0));
  ASSERT_EQ(S_OK, c.ClearMemory());
  // Clearing takes the image with it, so the number falls from 1 back to 0.
  EXPECT_EQ(0, Long(&IDispController::GetImageID));
  ASSERT_EQ(S_OK, c.GoOnline());
  ASSERT_EQ(S_OK, c.GoOffline());
  EXPECT_EQ(0, Long(&IDispController::GetConnectedState));
  // The status read 2 while the device was executing and drops to 0 with the connection.
  EXPECT_EQ(0, Long(&IDispController::GetIOMapLEDStatus));

  // Without a path there is nothing to connect to.
  ASSERT_EQ(S_OK, c.SetCurrentCommPath(L""));
  // Offline with an empty path, going online is refused for the path itself, which the error
  // description confirms.
  EXPECT_LT(c.GoOnline(), 0);
  EXPECT_NE(std::wstring::npos, Text(c.GetErrorDescription()).find(L"no communication path"));
}

TEST_F(SimControllerTest, ProgramEditsMoveFromPendingToAccepted) {
  // The sample project comes with pending edits in FillerControl, so the test needs no step to
  // create them.
  EXPECT_TRUE(Flag(&IDispController::GetPendingEditsExist));
  EXPECT_LT(c.AcceptPendingProgramEdits(0, L"FillerControl", FALSE), 0) << "offline";
  ASSERT_EQ(S_OK, c.GoOnline());
  // Now online, the two refusals that follow come from the program name: one program has nothing
  // pending, the other does not exist.
  EXPECT_LT(c.AcceptPendingProgramEdits(0, L"MainProgram", FALSE), 0) << "nothing pending there";
  EXPECT_LT(c.AcceptPendingProgramEdits(0, L"NoProgram", FALSE), 0);
  ASSERT_EQ(S_OK, c.AcceptPendingProgramEdits(0, L"FillerControl", FALSE));
  // Accepting moves the edits rather than copying them: the pending flag clears as the controller
  // flag sets.
  EXPECT_FALSE(Flag(&IDispController::GetPendingEditsExist));
  EXPECT_TRUE(Flag(&IDispController::GetControllerEditsExist));

  // Starting from TRUE proves that the FALSE below was written by the call.
  BOOL testing = TRUE;
  ASSERT_EQ(S_OK, c.IsTestingAcceptedProgramEdits(0, L"", &testing));
  EXPECT_FALSE(testing);
  // An empty program name stands for all programs: testing is started without a name and then seen
  // on FillerControl by name.
  ASSERT_EQ(S_OK, c.TestAcceptedProgramEdits(0, L""));
  ASSERT_EQ(S_OK, c.IsTestingAcceptedProgramEdits(0, L"FillerControl", &testing));
  EXPECT_TRUE(testing);
  ASSERT_EQ(S_OK, c.UntestAcceptedProgramEdits(0, L""));
  ASSERT_EQ(S_OK, c.IsTestingAcceptedProgramEdits(0, L"", &testing));
  EXPECT_FALSE(testing);
  ASSERT_EQ(S_OK, c.FinalizeAllProgramEdits(0, L"", TRUE));
  EXPECT_FALSE(Flag(&IDispController::GetControllerEditsExist));
  // Finalizing has used up the accepted edits, so there is nothing left to test and the call is
  // refused.
  EXPECT_LT(c.TestAcceptedProgramEdits(0, L""), 0);
}

// Every property that GetPropertyList names, read by name: for the
// controller, a scalar tag, one element of an array tag and a bus.
TEST_F(SimControllerTest, EveryListedPropertyReadsByName) {
  // `scope` selects the kind of object, 0 for the controller, 1 for a tag and 2 for a bus, and
  // `listName` names the property list that goes with it. The controller needs no object name, so
  // its `object` is empty.
  struct Case {
    long scope;
    const wchar_t* listName;
    const wchar_t* object;
    std::wstring expected;  // "property=value" lines, in the list's order
  };
  // The array tag and its element differ on purpose: the whole has dimension 5 and lists five
  // values, the element has dimension 0, the single value 2007 and no comment, yet both report UId
  // 16. The file path is spliced in because it is known only at run time.
  const Case cases[] = {
      {0, L"Controller", L"",
       L"Name=Line3\nDescription=Bottling line 3: filler, capper and conveyors\nFilePath=" + path +
           L"\nProcessorType=55\nProcessorTypeString=VX-5570\n"
           L"ProcessorTypeDescription=Simulated VX-5570 "
           L"controller\nCurrentCommPath=SIM!Line3\\Backplane\\0\n"
           L"ProjectCommPath=SIM!Line3\\Backplane\\0\nMode=Program\nKeySwitch="
           L"Remote\nConnectedState=0\n"
           L"DeviceName=Line3 main "
           L"controller\nSerialNumber=12648430\nRevision=4.2\nEventsEnabled=false\n"
           L"EventMask=0\nErrorValueString=\nNetworkConfigFile=line3.vnc\nTagCount=19\nBusCount="
           L"2\n"},
      {1, L"Tag", L"Line3_Pressure",
       L"Name=Line3_Pressure\nDataType=REAL\nDimension=0\nValue=2.75\nComment=Filler tank "
       L"pressure, bar\n"
       L"ExternalAccess=ReadWrite\nUId=11\nForced=false\nForce=\n"},
      {1, L"Tag", L"Line3_AlarmCodes",
       L"Name=Line3_AlarmCodes\nDataType=DINT[5]\nDimension=5\nValue=[1042, 2007, 0, 0, 0]\n"
       L"Comment=Last five alarm codes\nExternalAccess=ReadWrite\nUId=16\nForced=false\nForce=\n"},
      {1, L"Tag", L"Line3_AlarmCodes[1]",
       L"Name=Line3_AlarmCodes[1]\nDataType=DINT\nDimension=0\nValue=2007\nComment="
       L"\nExternalAccess=ReadWrite\n"
       L"UId=16\nForced=false\nForce=\n"},
      {2, L"Bus", L"Local", L"Name=Local\nKind=Chassis\nSize=10\nFirstAddress=0\nCount=5\n"},
  };
  for (const Case& k : cases) {
    CString list;
    ASSERT_EQ(S_OK, c.GetPropertyList(k.listName, &list));
    std::wstring names = Text(list), read;
    // Every name in the list, the last included, ends with a newline. For "Name\nKind\n" the loop
    // takes 0 to 4, then 5 to 9, and stops when the search from 10 finds nothing.
    for (std::size_t start = 0, end; (end = names.find(L'\n', start)) != std::wstring::npos;
         start = end + 1) {
      const std::wstring name = names.substr(start, end - start);
      CString value;
      ASSERT_EQ(S_OK, c.GetProperty(k.scope, k.object, name.c_str(), &value))
          << N(name) << " " << N(Text(c.GetErrorDescription()));
      read += name + L"=" + Text(value) + L"\n";
    }
    // One comparison of the joined lines covers names, order and values together, so a property
    // that is added, dropped or moved in the list fails here too.
    EXPECT_EQ(k.expected, read) << N(k.object);
  }
}

// Property names are found in any ASCII case, and only as whole names: for
// every listed property of every scope, in upper and lower case, reads give
// what the listed spelling gives; a name with a letter more or less, or with
// a letter outside ASCII that only looks like one, is unknown. Writes find
// their rows the same way.
TEST_F(SimControllerTest, PropertyNamesMatchInAnyAsciiCaseAndOnlyWhole) {
  const struct {
    long scope;
    const wchar_t* listName;
    const wchar_t* object;
  } scopes[] = {
      {0, L"Controller", L""}, {1, L"Tag", L"Line3_AlarmCodes[1]"}, {2, L"Bus", L"Local"}};
  // A refusal is turned into text holding its status, so values and refusals can be compared with
  // the same EXPECT_EQ.
  auto read = [&](long scope, const wchar_t* object, const std::wstring& name) {
    CString value;
    const long hr = c.GetProperty(scope, object, name.c_str(), &value);
    return hr == S_OK ? Text(value) : L"(refused " + std::to_wstring(hr) + L")";
  };
  for (const auto& k : scopes) {
    CString list;
    ASSERT_EQ(S_OK, c.GetPropertyList(k.listName, &list));
    const std::wstring names = Text(list);
    for (std::size_t start = 0, end; (end = names.find(L'\n', start)) != std::wstring::npos;
         start = end + 1) {
      const std::wstring name = names.substr(start, end - start);
      std::wstring upper = name, lower = name;
      // The case is changed by arithmetic on the ASCII letters alone, which keeps the result
      // independent of the locale: 'd' - 'a' + 'A' gives 'D', and other characters stay as they
      // are.
      for (wchar_t& ch : upper) ch = ch >= L'a' && ch <= L'z' ? ch - L'a' + L'A' : ch;
      for (wchar_t& ch : lower) ch = ch >= L'A' && ch <= L'Z' ? ch - L'A' + L'a' : ch;
      const std::wstring want = read(k.scope, k.object, name);
      EXPECT_EQ(want, read(k.scope, k.object, upper)) << N(upper);
      EXPECT_EQ(want, read(k.scope, k.object, lower)) << N(lower);
      // The status must be exactly "not found"; some other failure would not show that the name
      // was looked up and missed.
      const std::wstring unknown =
          L"(refused " + std::to_wstring(vardel_format::kErrNotFound) + L")";
      EXPECT_EQ(unknown, read(k.scope, k.object, name + L"s")) << N(name);
      // Dropping the first letter turns "Mode" into "ode", which catches a lookup that matches the
      // end of a name.
      EXPECT_EQ(unknown, read(k.scope, k.object, name.substr(1))) << N(name);
      std::wstring lookAlike = name;
      // Fullwidth capitals run from 0xFF21 in alphabet order, so 'N', 13 letters after 'A',
      // becomes 0xFF2E. Taking the letter from `upper` keeps the offset right whatever case the
      // listed name starts with.
      lookAlike[0] = static_cast<wchar_t>(0xFF21 + (upper[0] - L'A'));  // fullwidth letter
      EXPECT_EQ(unknown, read(k.scope, k.object, lookAlike)) << N(name);
    }
  }
  ASSERT_EQ(S_OK, c.SetProperty(0, L"", L"dEsCrIpTiOn", L"Line 3"));
  EXPECT_EQ(L"Line 3", read(0, L"", L"Description"));
  ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_AlarmCodes[1]", L"VALUE", L"-4"));
  EXPECT_EQ(L"-4", read(1, L"Line3_AlarmCodes[1]", L"value"));
  // A write to an unknown name answers "access denied", where a read of one answers "not found".
  EXPECT_EQ(vardel_format::kErrAccessDenied,
            c.SetProperty(1, L"Line3_AlarmCodes[1]", L"Values", L"1"));
}

TEST_F(SimControllerTest, PropertiesByNameListsAndAccess) {
  CString text;
  // Values arrive as text whatever their type, so the tag count is compared with "19" and not with
  // a number.
  ASSERT_EQ(S_OK, c.GetProperty(0, L"", L"TagCount", &text));
  EXPECT_EQ(L"19", Text(text));
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_AlarmCodes", L"DataType", &text));
  EXPECT_EQ(L"DINT[5]", Text(text));
  ASSERT_EQ(S_OK, c.GetProperty(2, L"Local", L"Count", &text));
  EXPECT_EQ(L"5", Text(text));
  EXPECT_LT(c.GetProperty(0, L"", L"Colour", &text), 0);
  // TagCount can be read, as shown above, but not written.
  EXPECT_LT(c.SetProperty(0, L"", L"TagCount", L"3"), 0);
  EXPECT_LT(c.SetProperty(1, L"Line3_ZoneTemps", L"Value", L"1"), 0);
  EXPECT_LT(c.SetProperty(1, L"Line3_FillerState", L"Value", L"200"), 0);
  // The refused 200 must leave the earlier value 3 untouched.
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_FillerState", L"Value", &text));
  EXPECT_EQ(L"3", Text(text));

  ASSERT_EQ(S_OK, c.GetPropertyList(L"Tag", &text));
  EXPECT_EQ(L"Name\nDataType\nDimension\nValue\nComment\nExternalAccess\nUId\nForced\nForce\n",
            Text(text));

  // Forces by name; the controller sees them.
  ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_EStop", L"Force", L""));
  // An empty value removes a force. These two tags hold the sample's only forces, so the flag
  // clears once both are gone.
  ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_JogSpeed", L"Force", L""));
  EXPECT_FALSE(Flag(&IDispController::GetIOForcesExist));
  EXPECT_LT(c.SetProperty(1, L"Line3_Recipe", L"Force", L"x"), 0);
  // Writing a value to Force creates a force where there was none, and the controller's flag is
  // set again.
  ASSERT_EQ(S_OK, c.SetProperty(1, L"Line3_Pressure", L"Force", L"3.5"));
  EXPECT_TRUE(Flag(&IDispController::GetIOForcesExist));
  ASSERT_EQ(S_OK, c.GetProperty(1, L"Line3_Pressure", L"Force", &text));
  EXPECT_EQ(L"3.5", Text(text));

  CStringArray list;
  // The limit of 3 cuts the 19 tags down to the first three. In the two calls further on a limit
  // of 0 means no limit, giving all three elements and both buses.
  ASSERT_EQ(S_OK, c.GetPropertyEnum(0, L"", L"Tags", 3, TRUE, &list));
  ASSERT_EQ(3, list.GetSize());
  EXPECT_EQ(L"Line3_AlarmCodes", Text(list[0]));
  EXPECT_EQ(L"Line3_BottleCount", Text(list[1]));
  ASSERT_EQ(S_OK, c.GetPropertyEnum(1, L"Line3_Offsets", L"Elements", 0, FALSE, &list));
  ASSERT_EQ(3, list.GetSize());
  // Element names carry a zero-based index, so the last of three is [2].
  EXPECT_EQ(L"Line3_Offsets[2]", Text(list[2]));
  ASSERT_EQ(S_OK, c.GetPropertyEnum(0, L"", L"Buses", 0, FALSE, &list));
  ASSERT_EQ(2, list.GetSize());

  long access = -1;
  // This call answers with a number, whereas the ExternalAccess property of a tag reads as a word
  // such as "ReadWrite".
  ASSERT_EQ(S_OK, c.GetTagExternalAccess(L"", L"Line3_SpeedLimit", &access));
  EXPECT_EQ(1, access);
  ASSERT_EQ(S_OK, c.GetTagExternalAccess(L"", L"Line3_Scratch", &access));
  EXPECT_EQ(2, access);

  ASSERT_EQ(S_OK, c.Delete(1, L"Line3_Scratch"));
  long uid = 0;
  // Looking up the UId serves as a test of existence: it fails once the tag is gone, and so does a
  // second delete.
  EXPECT_LT(c.StringToUId(L"Line3_Scratch", &uid), 0);
  EXPECT_LT(c.Delete(1, L"Line3_Scratch"), 0);

  EXPECT_EQ(S_OK, c.CheckAccessRights(0x7));
  EXPECT_EQ(static_cast<long>(E_ACCESSDENIED), c.CheckAccessRights(0x100));
}

TEST_F(SimControllerTest, EventsComponentsFilesAndProcessorType) {
  ASSERT_EQ(S_OK, c.SetEventMask(0x30));
  // The mask is kept while events are still off; the two settings are made one after the other and
  // do not depend on that order.
  EXPECT_EQ(0x30, Long(&IDispController::GetEventMask));
  ASSERT_EQ(S_OK, c.SetEventsEnabled(TRUE));
  EXPECT_TRUE(Flag(&IDispController::GetEventsEnabled));
  ASSERT_EQ(S_OK, c.SetAutoFlushEvents(FALSE));
  EXPECT_FALSE(Flag(&IDispController::GetAutoFlushEvents));
  ASSERT_EQ(S_OK, c.FlushPendingEvents());

  ASSERT_EQ(S_OK, c.RegisterComponent(5, 1, 0));
  // The first argument alone identifies a registration: 5 is already taken, so a different second
  // argument does not help.
  EXPECT_LT(c.RegisterComponent(5, 2, 0), 0);
  ASSERT_EQ(S_OK, c.UnregisterComponent(5));
  EXPECT_LT(c.UnregisterComponent(5), 0);
  // With nothing registered any more, removing all components still succeeds, unlike removing one
  // by its number.
  ASSERT_EQ(S_OK, c.UnregisterAllComponents());

  // `path` is the open project's own file, so it exists; with FALSE as the second argument an
  // existing file is refused, not overwritten.
  EXPECT_LT(c.ExportVDTToFile(path.c_str(), FALSE), 0) << "exists";
  const std::wstring vdt = Temp("export.vdt");
  ASSERT_EQ(S_OK, c.ExportVDTToFile(vdt.c_str(), FALSE));
  long type = 0;
  // The root reads the processor type straight from the exported file, without opening it as a
  // project.
  ASSERT_EQ(S_OK, root.ProcessorTypeFromVDT(vdt.c_str(), &type));
  EXPECT_EQ(55, type);
  // The tag is deleted after the export, so finding it again below shows that the import brought
  // it back from the file.
  ASSERT_EQ(S_OK, c.Delete(1, L"Line3_Running"));
  ASSERT_EQ(S_OK, c.ImportVDTFromFile(vdt.c_str(), TRUE));
  long uid = 0;
  EXPECT_EQ(S_OK, c.StringToUId(L"Line3_Running", &uid));

  ASSERT_EQ(S_OK, c.CreateRecoveryFile());
  // The recovery file is written next to the project, under the same name with ".recovery" added.
  EXPECT_FALSE(ReadFile(path + L".recovery").empty());

  BOOL changed = FALSE;
  ASSERT_EQ(S_OK, c.ChangeProcessorType(56, L"VX-5580", &changed));
  EXPECT_TRUE(changed);
  // Asking for the type already set succeeds, but reports that nothing changed. The result of the
  // first call left `changed` TRUE, so the FALSE must come from this call.
  ASSERT_EQ(S_OK, c.ChangeProcessorType(56, L"VX-5580", &changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(L"Simulated VX-5580 controller", Str(&IDispController::GetProcessorTypeDescription));
  ASSERT_EQ(S_OK, c.GoConnected());
  // Type 57 differs from the current 56, so a real change is asked for, and being connected is
  // enough to refuse it.
  EXPECT_LT(c.ChangeProcessorType(57, L"VX-5590", &changed), 0);
}

TEST_F(SimControllerTest, ProfileServicesReachModulesBusesAndMessaging) {
  // This second wrapper shares the first one's dispatch pointer. FALSE leaves the reference with
  // its owner, so the object is not released twice.
  IDispPSController ps(c.m_lpDispatch, FALSE);
  IUnknown* profile = nullptr;
  // Entries are numbered across the buses in order: the first bus holds 5, numbers 0 to 4, so 5 is
  // the first of the second bus.
  ASSERT_EQ(S_OK, ps.GetModuleProfile(5, &profile));  // the first entry of the second bus
  ASSERT_NE(nullptr, profile);
  void* p = nullptr;
  EXPECT_EQ(E_NOINTERFACE, profile->QueryInterface(IID_IDispatch, &p));
  // The failed QueryInterface added no reference, so releasing the one received from the call must
  // bring the count to 0; more would mean a leaked reference.
  EXPECT_EQ(0u, profile->Release());
  IUnknown* type = nullptr;
  EXPECT_LT(ps.GetModuleType(8, &type), 0);
  EXPECT_NE(std::wstring::npos, Text(ps.GetErrorDescription()).find(L"no bus entry 8"));
  ASSERT_EQ(S_OK, ps.ModuleType(0, &type));
  type->Release();

  IUnknown* messaging = nullptr;
  EXPECT_LT(ps.CreateConnectedMessagingInterface(0, L"", 0, &messaging), 0);
  // The controller is still offline at this point, so an unconnected interface with a path needs
  // no session with the device.
  ASSERT_EQ(S_OK, ps.CreateUnconnectedMessagingInterface(0, L"SIM!Line3\\Net\\192.168.3.20", 0,
                                                         &messaging));
  messaging->Release();

  EXPECT_LT(ps.ReconfigureModule(2), 0) << "offline";
  ASSERT_EQ(S_OK, ps.GoOnline());
  // This is the call that was refused two lines earlier; going online is the only thing that
  // changed in between.
  EXPECT_EQ(S_OK, ps.ReconfigureModule(2));
  EXPECT_EQ(S_OK, ps.ForceReconnectModule(3));
  EXPECT_LT(ps.DiagnosticResetConnection(99), 0);

  IDispatch* d = nullptr;
  // Buses are numbered from 0, so 1 is the second of the sample's two and 2, tried at the end, is
  // one too many.
  ASSERT_EQ(S_OK, ps.GetBus(1, 0, 0, &d));
  IDispBus bus(d, TRUE);
  CString first;
  ASSERT_EQ(S_OK, bus.GetFirstAddress(&first));
  EXPECT_EQ(L"192.168.3.1", Text(first));
  EXPECT_LT(ps.GetBus(2, 0, 0, &d), 0);
}

}  // namespace
}  // namespace sim_tests
