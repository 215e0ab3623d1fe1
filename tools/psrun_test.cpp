// Tests of psrun: jobs given as text, files and standard input, their output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "quorinth/version.h"
#include "tests/testsupport.h"

namespace {

// What one run of psrun gave: its whole standard output, its whole standard error, and the exit
// code, or -1 where there is no exit code to report.
struct Result {
  std::string out;
  int status;
  std::string err;
};

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs psrun through the shell and waits for it to end. args goes into the command line as it is,
// so a job text has to pass through Quote first, while options and plain paths can be joined with
// spaces. Standard input is redirected even when input is empty, so psrun then meets end of file
// at once instead of waiting on the terminal.
Result RunPsrun(const std::string& args, const std::string& input = "") {
  // One input file per test process: tests run in parallel.
  std::string inFile = BuildDir() + "/psrun_test_input_" + std::to_string(getpid()) + ".txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(inFile) << input;
  // Standard error goes to a file, not to a second pipe: only one stream has to be drained, so
  // psrun cannot block on a full error pipe while the loop below waits for its output.
  std::string errFile = BuildDir() + "/psrun_test_stderr_" + std::to_string(getpid()) + ".txt";
  std::string cmd = BuildDir() + "/bin/psrun " + args + " < " + inFile + " 2>" + errFile;
  FILE* p = popen(cmd.c_str(), "r");
  // The -1 stays in place if popen fails; no test expects that status, so such a run shows as a
  // failure.
  Result r{"", -1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command to end, so the error file is complete when it is read below.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream err(errFile, std::ios::binary);
  r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::remove(errFile.c_str());
  return r;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string and no error, so
// the caller has to check the size.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the built image, changed by the caller, in a file of this test process.
std::string ImageVariant(const std::string& name, const std::string& bytes) {
  // The name keeps the variants of one test apart, since they all exist at the same time; the
  // process id keeps parallel test processes apart.
  std::string path = BuildDir() + "/psrun_test_" + name + "_" + std::to_string(getpid()) + ".vm";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// An error that nothing catches prints its message and gives status 1; a caught error, or a bare
// stop, leaves status 0. In the gsave row the counter goes up once for each gsave that works; when
// one fails, pop drops the operator left on the stack and the loop exits, so the 30 printed is the
// number that succeeded.
TEST(Psrun, JobsFromText) {
  struct Row {
    const char* job;
    const char* out;
    int status;
  } rows[] = {
      {"1 2 add ==", "3\n", 0},
      {"[1 2 3] {2 mul} forall count ==", "3\n", 0},
      {"1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 1},
      {"(before) = nosuchname (after) =", "before\n%%[ Error: undefined; OffendingCommand: nosuchname ]%%\n", 1},
      // The handler sees the operands as they were when add started; the
      // offending operator stays above them for the code that catches the stop.
      {"{ 1 (a) add } stopped = count == == $error /ostack get == $error /errorname get ==",
       "true\n3\n--add--\n[1 (a)]\n/typecheck\n", 0},
      {"0 { {gsave} stopped {pop exit} if 1 add } loop ==", "30\n", 0},
      // A name missing from errordict runs undefined's handler with the name pushed.
      {"errordict /typecheck undef 1 (a) add", "%%[ Error: undefined; OffendingCommand: typecheck ]%%\n", 1},
      {"1 1 2.5 { = } for -5 1 -2.5 { = } for", "1\n2\n-5\n-4\n-3\n", 0},
      // exit inside stopped inside a loop is invalidexit and does not leave the loop.
      {"{ 1 { exit } stopped { pop exit } if } loop == $error /errorname get ==", "1\n/invalidexit\n", 0},
      {"{ { 1 stop } loop } stopped ==", "true\n", 0},
      {"stop (not reached) =", "", 0},
      {"exit", "%%[ Error: invalidexit; OffendingCommand: exit ]%%\n", 1},
      {"/p { 1 2 } bind def /p load == 3 4 pstack", "{1 2}\n4\n3\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.job);
    Result got = RunPsrun("-e " + Quote(r.job));
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.status, r.status);
  }
}

// Behaviours of the published language that print files from real producers rely on.
TEST(Psrun, CoreBehavioursAsAJobSeesThem) {
  struct Row {
    const char* name;
    // Backslashes are doubled for C++: \\200 reaches the interpreter as \200, and its string
    // scanner makes the byte from that. The first two rows hold the same sequence, once executed
    // to 42 and once read as {6 7 mul}, so they have to change together.
    const char* job;
    // Damaged data still yields what came before it. In (4G>) the lone digit 4 is padded with a
    // zero to hex 40, which is 64. In (ab{c~>) the letters a and b stand for 64 and 65; padded
    // with three digits of 84 they make 3381372249, whose top byte is 201.
    const char* out;
    int status;
  } rows[] = {
      {"a binary object sequence in executed text runs at once",
       "(\\200\\003\\000\\037\\001\\000\\000\\000\\000\\000\\000\\006\\001\\000\\000\\000\\000\\000\\000\\007"
       "\\203\\000\\000\\003\\000\\000\\000\\030mul) cvx exec ==",
       "42\n", 0},
      {"token still returns the sequence's array",
       "(\\200\\003\\000\\037\\001\\000\\000\\000\\000\\000\\000\\006\\001\\000\\000\\000\\000\\000\\000\\007"
       "\\203\\000\\000\\003\\000\\000\\000\\030mul) token pop exch length = dup xcheck = ==",
       "0\ntrue\n{6 7 mul}\n", 0},
      {"ASCIIHexDecode: damaged data fails the read after the good bytes",
       "/f (4G>) /ASCIIHexDecode filter def f read pop = f read", "64\n%%[ Error: ioerror; OffendingCommand: read ]%%\n",
       1},
      {"ASCII85Decode: a bad byte fails the read after the good bytes",
       "/f (ab{c~>) /ASCII85Decode filter def f read pop = f read",
       "201\n%%[ Error: ioerror; OffendingCommand: read ]%%\n", 1},
      {"ASCII85Decode: a group above 2^32 - 1 is damage", "/f (s8W-\"~>) /ASCII85Decode filter def f read",
       "%%[ Error: ioerror; OffendingCommand: read ]%%\n", 1},
      {"objects without read access print by type",
       "{1 2} executeonly == (abc) noaccess == (abc) noaccess = 1 dict noaccess == [(x) noaccess 2] == "
       "1 2 2 packedarray executeonly == (goes on) =",
       "-array-\n-string-\n-string-\n-dict-\n[-string- 2]\n-packedarray-\ngoes on\n", 0},
      {"stack and pstack go on past them", "(abc) noaccess {1} executeonly stack pstack (goes on) =",
       "--nostringval--\n-string-\n-array-\n-string-\ngoes on\n", 0},
      {"putinterval into a packed array", "1 2 2 packedarray 0 [3] putinterval",
       "%%[ Error: invalidaccess; OffendingCommand: putinterval ]%%\n", 1},
      {"putinterval of a packed array into a packed array", "1 2 2 packedarray 0 3 1 packedarray putinterval",
       "%%[ Error: invalidaccess; OffendingCommand: putinterval ]%%\n", 1},
      // The clocks move by milliseconds: the first change is well below a second.
      {"realtime", "realtime { realtime dup 2 index ne { exit } if pop } loop exch sub dup 0 gt exch 100 lt and =",
       "true\n", 0},
      {"usertime", "usertime { usertime dup 2 index ne { exit } if pop } loop exch sub dup 0 gt exch 100 lt and =",
       "true\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result got = RunPsrun("-e " + Quote(r.job));
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.status, r.status);
  }
}

TEST(Psrun, JobsFromFilesAndStandardInput) {
  // The argument - makes psrun take the job from standard input.
  Result in = RunPsrun("-", "(from stdin) =\n");
  EXPECT_EQ(in.out, "from stdin\n");
  EXPECT_EQ(in.status, 0);

  // Longer than a string can hold.
  std::string big;
  while (big.size() < 70000) big += "1 pop % filler\n";
  // Only this last line prints, so "done" shows that the job was read to its end. The filler lines
  // have 15 bytes each, and the loop stops after 4667 of them, at 70005 bytes.
  big += "(done) =\n";
  std::string file = BuildDir() + "/psrun_test_job_" + std::to_string(getpid()) + ".ps";
  std::ofstream(file) << big;
  Result f = RunPsrun(file);
  EXPECT_EQ(f.out, "done\n");
  EXPECT_EQ(f.status, 0);
}

// Compresses data and writes it as hex digits, ending with the > that marks the end of data for
// ASCIIHexDecode. The result can stand inline in a job.
std::string ZlibHex(const std::string& data) {
  // n starts as the worst-case size, which compress needs as the room available, and compress then
  // overwrites it with the real length. That is why the loop below runs to n and not to z.size().
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uLongf i = 0; i < n; ++i) {
    // The cast matters where char is signed: a byte above 127 would otherwise give a negative
    // index.
    hex.push_back(kDigits[static_cast<uint8_t>(z[i]) >> 4]);
    hex.push_back(kDigits[static_cast<uint8_t>(z[i]) & 15]);
    // A line break after each 32 bytes, or 64 digits; the decoder skips white space.
    if (i % 32 == 31) hex.push_back('\n');
  }
  return hex + ">";
}

TEST(Psrun, FiltersDecodeInlineDataAndTheJobGoesOn) {
  // With the ending the text has 311 characters, fewer than the 1000 that readstring asks for. The
  // read therefore reaches the end of the data and returns false, after which the filter's file
  // has status false too.
  std::string text(300, 'x');
  text += "and the end";
  struct Row {
    std::string job;
    std::string out;
    int status;
  } rows[] = {
      {"/F currentfile /ASCIIHexDecode filter /FlateDecode filter def F 1000 string readstring\n" + ZlibHex(text) +
           "\n== = F status ==",
       "false\n" + text + "\nfalse\n", 0},
      {"currentfile /ASCII85Decode filter 20 string readstring\n87cURD]j7BEbo7~>\npop = (next) =",
       "Hello world\nnext\n", 0},
      {"(4142 4g) /ASCIIHexDecode filter dup read pop = dup read pop = dup read pop = read",
       "65\n66\n64\n%%[ Error: ioerror; OffendingCommand: read ]%%\n", 1},
      {"(abc) /NoSuchDecode filter", "%%[ Error: undefined; OffendingCommand: filter ]%%\n", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.job);
    std::string file = BuildDir() + "/psrun_test_filter_" + std::to_string(getpid()) + ".ps";
    // The job runs from a file because currentfile has to read the data that follows in the job
    // itself. Each row overwrites the file of the row before.
    std::ofstream(file) << r.job;
    Result got = RunPsrun(file);
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.status, r.status);
  }
}

// The PDF output is attached as the shell attaches it: package 6's operators
// and parameters are there, and a pdfmark without a PDF device takes its operands.
TEST(Psrun, ThePDFOutputIsAttached) {
  // There is no status column: each row must end with 0 and leave standard error empty.
  struct Row {
    const char* job;
    const char* out;
  } rows[] = {
      {"mark /Title (x) /DOCINFO pdfmark count =", "0\n"},
      {"3009292024 internaldict /vaprillerparams get /CompatibilityLevel get =", "1.2\n"},
      {"<< /CompressPages false >> setvaprillerparams 3009292024 internaldict /vaprillerparams get /CompressPages get =",
       "false\n"},
  };
  for (const Row& r : rows) {
    Result res = RunPsrun("-e " + Quote(r.job));
    EXPECT_EQ(res.out, r.out) << r.job;
    EXPECT_EQ(res.status, 0) << r.job;
    EXPECT_EQ(res.err, "") << r.job;
  }
}

// The recorder takes the attach slot on the same image: package 6's sets are
// still registered, so pdfmark takes its operands.
TEST(Psrun, TheRecorderServesTheSameImage) {
  std::string log = BuildDir() + "/psrun_test_pdflog_" + std::to_string(getpid()) + ".txt";
  Result res = RunPsrun("--pdf-log " + log + " -e " +
                        Quote("mark /Title (x) /DOCINFO pdfmark count = false 3009292024 internaldict "
                              "/setpdfoutputenabled get exec count ="));
  // The first 0 shows that pdfmark took everything down to the mark, the second that the procedure
  // took its false.
  EXPECT_EQ(res.out, "0\n0\n");
  EXPECT_EQ(res.status, 0);
  std::remove(log.c_str());
}

// --help and --version on stdout with 0; an unknown option gives the usage on stderr with 2.
TEST(Psrun, HelpVersionAndUnknownOptions) {
  const std::string usage = "usage: psrun [--vm FILE]";
  const struct {
    const char* args;
    int status;
    std::string out;  // its start
    // Parts that must each occur somewhere in standard error; an empty list means that nothing may
    // be written there.
    std::vector<std::string> err;
  } rows[] = {
      {"--help", 0, usage, {}},
      {"--version -e 1", 0, "psrun (Quorinth) " QUORINTH_VERSION "\n", {}},
      {"--bogus -e 1", 2, "", {"psrun: unknown option or one without its value: --bogus\n", usage}},
      {"-e", 2, "", {"psrun: unknown option or one without its value: -e\n", usage}},
      {"-e 1 second.ps", 2, "", {"psrun: one job only: second.ps\n", usage}},
  };
  for (const auto& row : rows) {
    Result r = RunPsrun(row.args);
    EXPECT_EQ(r.status, row.status) << row.args << "\n" << r.err;
    // substr stops at the end of a shorter output, so too little text fails the comparison instead
    // of throwing.
    EXPECT_EQ(r.out.substr(0, row.out.size()), row.out) << row.args;
    // An empty expected start would match any output, so this case needs its own check that there
    // is none.
    if (row.out.empty()) EXPECT_EQ(r.out, "") << row.args;
    if (row.err.empty()) EXPECT_EQ(r.err, "") << row.args;
    for (const auto& part : row.err) EXPECT_NE(r.err.find(part), std::string::npos) << row.args << "\n" << r.err;
  }
}

// No job given, a job file that does not exist, and an image that does not exist. Status 2 keeps
// these apart from the 1 of a job that ran into an error.
TEST(Psrun, CannotStart) {
  EXPECT_EQ(RunPsrun("").status, 2);
  EXPECT_EQ(RunPsrun(BuildDir() + "/no/such/file.ps").status, 2);
  EXPECT_EQ(RunPsrun("--vm nothing.vm -e 1").status, 2);
}

TEST(Psrun, OutputAndStatusThroughTheStartUp) {
  // Much more output than one chunk of the output callback.
  Result many = RunPsrun("-e " + Quote("1 1 500 { =string cvs print (\n) print } for"));
  std::string want;
  for (int i = 1; i <= 500; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(many.out, want);
  EXPECT_EQ(many.status, 0);
  // quit does not end the interpreter from inside a job.
  Result quit = RunPsrun("-e " + Quote("(a) = quit (b) ="));
  // The missing b shows that the error ended the job at quit.
  EXPECT_EQ(quit.out, "a\n%%[ Error: invalidaccess; OffendingCommand: quit ]%%\n");
  EXPECT_EQ(quit.status, 1);
  // The job reads files beside its own input.
  std::string helper = BuildDir() + "/psrun_test_helper_" + std::to_string(getpid()) + ".ps";
  std::ofstream(helper) << "(helper ran) =\n";
  std::string job = BuildDir() + "/psrun_test_main_" + std::to_string(getpid()) + ".ps";
  std::ofstream(job) << "(" << helper << ") run\n";
  Result run = RunPsrun(job);
  EXPECT_EQ(run.out, "helper ran\n");
  EXPECT_EQ(run.status, 0);
  std::remove(helper.c_str());
  std::remove(job.c_str());
}

TEST(Psrun, ADamagedOrMissingImageFailsWithTheLoadersTexts) {
  std::string image = ReadFile(BuildDir() + "/ps.vm");
  // Stops the test here if the image could not be read or is too small for the cuts and the byte
  // changes below, the furthest of which is at offset 112.
  ASSERT_GT(image.size(), 200u);
  std::string wrongFormat = image;
  // Exclusive or with a value other than zero changes the byte whatever it was.
  wrongFormat[0] ^= 0x55;
  std::string oldVersion = image;
  oldVersion[36 + 40 + 36] = 'd';
  // The variant files are written while this table is built, so all of them exist before the first
  // run.
  struct Row {
    const char* name;
    std::string vm;
    // The whole of standard error, compared exactly, bell characters included.
    std::string err;
  } rows[] = {
      {"missing", BuildDir() + "/no/such.vm",
       "psrun: VM file " + BuildDir() + "/no/such.vm not found\npsrun: the interpreter could not start\n"},
      {"short header", ImageVariant("short", image.substr(0, 20)),
       "Failed to read shared VM header\nFile error while attempting to read VM!Can't find a VM to restore!\n"},
      {"cut in a segment", ImageVariant("cut", image.substr(0, 1000)),
       "File error while attempting to read VM!Can't find a VM to restore!\n"},
      {"no trailer", ImageVariant("trailer", image.substr(0, image.size() - 3)),
       "File error while attempting to read VM!Can't find a VM to restore!\n"},
      {"wrong format", ImageVariant("format", wrongFormat),
       "Invalid password in VM file.\nFile error while attempting to read VM!Can't find a VM to restore!\n"},
      {"old version", ImageVariant("version", oldVersion),
       "\a\n\a\nThe VM being restored is not compatible with this version of PS.\n"
       "psrun: fatal system error 0x23000001\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result got = RunPsrun("--vm " + r.vm + " -e " + Quote("(ran) ="));
    EXPECT_EQ(got.status, 2);
    // No output means that the job never began.
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, r.err);
    // Removes only the files that ImageVariant wrote; the path in the "missing" row was never
    // created.
    if (r.vm.find("psrun_test_") != std::string::npos) std::remove(r.vm.c_str());
  }
}

}  // namespace
