// Publishing with lumenfold-cli against real servers on 127.0.0.1: a plain folder, OpenSSH's
// sshd (SFTP), vsftpd (FTP, anonymous and writable), rclone's own WebDAV server (with a password)
// and s3rver (S3, with keys), each keeping its files in a folder of the test's temporary folder,
// so the server's files can be compared with the site byte for byte.
#include "core/destinations.h"
#include "testenv.h"
#include "util/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Result {
  int status = -1;
  QString out;
  QString err;
};

Result cli(const QStringList& args, const QMap<QString, QString>& extra = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (auto it = extra.begin(); it != extra.end(); ++it)
    env.insert(it.key(), it.value());
  p.setProcessEnvironment(env);
  p.start(ProgramFolder() + "lumenfold-cli", args);
  p.waitForFinished(240000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool waitForPort(int port) {
  for (int i = 0; i < 100; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (up) return true;
    QThread::msleep(100);
  }
  return false;
}

// Every file below root (the publishing records left out) with its content; suffix: the ending
// a server adds to the files that hold the content (the others are left out too).
QMap<QString, QByteArray> files(const QString& root, const QString& suffix = {}) {
  QMap<QString, QByteArray> map;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = QDir(root).relativeFilePath(it.next());
    if (path.startsWith(".lumenfold") || !path.endsWith(suffix)) continue;
    map.insert(path.chopped(suffix.size()), ReadTestFile(root + "/" + path));
  }
  return map;
}

QString s3rverProgram() {
  const QString pinned = QString::fromUtf8(LUMENFOLD_TEST_SERVERS "/node_modules/.bin/s3rver");
  return QFile::exists(pinned) ? pinned : QStandardPaths::findExecutable("s3rver");
}

// A server of one kind keeping its files in root; stopped when the object goes.
class Server {
public:
  Server(const QString& kind, const TestEnv& env, const QString& root) : kind_(kind), root_(root) {
    if (kind == "folder") {
      url = "file://" + root;
      ok = true;
      return;
    }
    const int port = freePort();
    const QString user = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    if (kind == "sftp") {
      const QString dir = env.makeFolder("sshd");
      QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir + "/host"});
      QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir + "/user"});
      QFile::copy(dir + "/user.pub", dir + "/authorized_keys");
      QFile config(dir + "/sshd_config");
      config.open(QIODevice::WriteOnly);
      config.write(QStringLiteral("ListenAddress 127.0.0.1\nPort %1\nHostKey %2/host\n"
                                  "AuthorizedKeysFile %2/authorized_keys\nPidFile %2/pid\n"
                                  "UsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                  "PermitRootLogin prohibit-password\n"
                                  "Subsystem sftp internal-sftp\n")
                       .arg(port)
                       .arg(dir)
                       .toUtf8());
      config.close();
      QDir().mkpath("/run/sshd"); // privilege separation folder (only root may need it)
      process_.start("/usr/sbin/sshd", {"-D", "-e", "-f", dir + "/sshd_config"});
      url = QStringLiteral("sftp://%1@127.0.0.1:%2/%3").arg(user).arg(port).arg(root);
      extraArgs = {"--key", dir + "/user"};
    } else if (kind == "webdav") {
      process_.start(QStandardPaths::findExecutable("rclone"),
                     {"serve", "webdav", root, "--addr", QStringLiteral("127.0.0.1:%1").arg(port),
                      "--user", "photographer", "--pass", "s3cret-Word"});
      url = QStringLiteral("webdav://photographer@127.0.0.1:%1/").arg(port);
      extraArgs = {"--password-env", "LF_TEST_DAV_PASSWORD"};
      secrets.insert("LF_TEST_DAV_PASSWORD", "s3cret-Word");
    } else if (kind == "ftp") {
      // Anonymous and writable, running as the test's own user (no chroot, no privileges).
      const QString dir = env.makeFolder("vsftpd");
      QFile config(dir + "/vsftpd.conf");
      config.open(QIODevice::WriteOnly);
      config.write(
          QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                         "listen_port=%1\nbackground=NO\nrun_as_launching_user=YES\n"
                         "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                         "anon_root=%2\nwrite_enable=YES\nanon_upload_enable=YES\n"
                         "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                         "anon_world_readable_only=NO\nanon_umask=022\n"
                         "pasv_address=127.0.0.1\nseccomp_sandbox=NO\n"
                         "force_dot_files=YES\nxferlog_enable=NO\nvsftpd_log_file=%3/log\n")
              .arg(port)
              .arg(root, dir)
              .toUtf8());
      config.close();
      process_.start("/usr/sbin/vsftpd", {dir + "/vsftpd.conf"});
      url = QStringLiteral("ftp://anonymous@127.0.0.1:%1/").arg(port);
    } else if (kind == "s3") {
      // The bucket "site" keeps each object as NAME._S3rver_object below root/site.
      process_.start(s3rverProgram(), {"-d", root, "-a", "127.0.0.1", "-p", QString::number(port),
                                       "--silent", "--configure-bucket", "site"});
      url = QStringLiteral("s3://site/?endpoint=http://127.0.0.1:%1&region=us-east-1").arg(port);
      extraArgs = {"--access-key-env", "LF_TEST_S3_KEY", "--secret-key-env", "LF_TEST_S3_SECRET"};
      secrets.insert("LF_TEST_S3_KEY", "S3RVER");
      secrets.insert("LF_TEST_S3_SECRET", "S3RVER");
    }
    ok = process_.waitForStarted() && waitForPort(port);
  }
  ~Server() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) process_.kill();
      process_.waitForFinished();
    }
  }
  // The files the server holds (the publishing records left out).
  QMap<QString, QByteArray> held() const {
    return kind_ == "s3" ? files(root_ + "/site", "._S3rver_object") : files(root_);
  }
  // Puts a file there that was not published, as someone else would.
  bool putForeign(const QString& path, const QByteArray& bytes) const {
    if (kind_ != "s3") {
      QFile f(root_ + "/" + path);
      return QDir().mkpath(QFileInfo(f).path()) && f.open(QIODevice::WriteOnly) &&
             f.write(bytes) == bytes.size();
    }
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    const QUrl u(url);
    for (const auto& [key, value] : std::initializer_list<std::pair<QString, QString>>{
             {"TYPE", "s3"},
             {"PROVIDER", "Other"},
             {"ENV_AUTH", "false"},
             {"ENDPOINT", QUrlQuery(u).queryItemValue("endpoint")},
             {"FORCE_PATH_STYLE", "true"},
             {"ACCESS_KEY_ID", "S3RVER"},
             {"SECRET_ACCESS_KEY", "S3RVER"}})
      e.insert("RCLONE_CONFIG_T_" + key, value);
    if (e.contains("AWS_CA_BUNDLE")) e.insert("RCLONE_CA_CERT", e.value("AWS_CA_BUNDLE"));
    e.remove("AWS_CA_BUNDLE");
    p.setProcessEnvironment(e);
    p.start(RcloneProgram(), {"rcat", "T:site/" + path});
    p.write(bytes);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }
  bool ok = false;
  QString url;
  QStringList extraArgs;
  QMap<QString, QString> secrets;

private:
  QString kind_, root_;
  QProcess process_;
};

// The plan's lines of one action.
QStringList planned(const QString& out, const QString& action) {
  QStringList paths;
  for (const QString& line : out.split('\n'))
    if (line.startsWith(action + "\t")) paths << line.section('\t', 1, 1);
  return paths;
}

// A project of two albums processed into its site folder.
struct Site {
  explicit Site(const TestEnv& env) {
    project = env.path("p.lumenfold");
    site = env.path("site");
    for (const char* album : {"north", "south"}) {
      const QString dir = env.makeFolder(QString("photos/") + album);
      for (int i = 0; i < 3; ++i)
        WriteTestJpeg(QStringLiteral("%1/%2%3.jpg").arg(dir, album).arg(i), 320 + 16 * i, 240);
    }
    ok =
        cli({"new", project}).status == 0 &&
        cli({"add-album", project, env.path("photos/north"), "--directory", "north"}).status == 0 &&
        cli({"add-album", project, env.path("photos/south"), "--directory", "south"}).status == 0 &&
        cli({"set", project, "SiteFolder=" + site}).status == 0 && process();
  }
  bool process() const { return cli({"process", project, "--zip"}).status == 0; }
  QString project, site;
  bool ok = false;
};

} // namespace

class TestPublish : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void destinationAddressesBecomeEngineRemotes_data();
  void destinationAddressesBecomeEngineRemotes();
  void serverFollowsTheSiteAndKeepsForeignFiles_data();
  void serverFollowsTheSiteAndKeepsForeignFiles();
  void killedPublishResumes();
  void siteFolderLeavesFilesItDidNotWrite();
  void siteFolderNoticesHandChangesWithNothingToMake();
};

void TestPublish::initTestCase() {
  if (!QFile::exists(ProgramFolder() + "lumenfold-cli")) QSKIP("lumenfold-cli is not built");
  if (RcloneProgram().isEmpty()) QSKIP("rclone is not installed");
}

void TestPublish::destinationAddressesBecomeEngineRemotes_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("remote"); // empty: refused
  QTest::addColumn<QStringList>("settings");
  QTest::newRow("sftp home") << "sftp://ann@example.org:2222/www/site"
                             << "LFDEST:www/site"
                             << QStringList{"TYPE=sftp", "HOST=example.org", "PORT=2222",
                                            "USER=ann"};
  QTest::newRow("sftp absolute") << "sftp://ann@example.org//var/www/"
                                 << "LFDEST:/var/www" << QStringList{"TYPE=sftp"};
  QTest::newRow("ftps") << "ftps://ann@example.org/htdocs"
                        << "LFDEST:htdocs" << QStringList{"TYPE=ftp", "EXPLICIT_TLS=true"};
  QTest::newRow("webdavs") << "webdavs://ann@dav.example.org/remote/site"
                           << "LFDEST:"
                           << QStringList{"TYPE=webdav", "URL=https://dav.example.org/remote/site"};
  QTest::newRow("s3") << "s3://bucket/photos?endpoint=http://127.0.0.1:4568&region=eu"
                      << "LFDEST:bucket/photos"
                      << QStringList{"TYPE=s3", "ENDPOINT=http://127.0.0.1:4568", "REGION=eu",
                                     "FORCE_PATH_STYLE=true"};
  QTest::newRow("folder") << "file:///srv/www"
                          << "LFDEST:/srv/www" << QStringList{"TYPE=local"};
  QTest::newRow("own remote") << "rclone:myhost:public_html"
                              << "myhost:public_html" << QStringList{};
  QTest::newRow("password in address") << "sftp://ann:hunter2@example.org/www"
                                       << "" << QStringList{};
  QTest::newRow("relative folder") << "file://srv/www"
                                   << "" << QStringList{};
  QTest::newRow("unknown kind") << "gopher://example.org/"
                                << "" << QStringList{};
  QTest::newRow("own remote without path") << "rclone:myhost"
                                           << "" << QStringList{};
}

void TestPublish::destinationAddressesBecomeEngineRemotes() {
  QFETCH(QString, url);
  QFETCH(QString, remote);
  QFETCH(QStringList, settings);
  TPublishDestination d{"web", url, {}, {}, {}, {}};
  TRcloneTarget target;
  QString error;
  QCOMPARE(ParseDestinationUrl(d, target, &error), !remote.isEmpty());
  if (remote.isEmpty()) {
    QVERIFY(!error.isEmpty() && !error.contains("hunter2"));
    // The command line refuses it and the project keeps nothing of it.
    TestEnv env;
    const QString project = env.path("p.lumenfold");
    QCOMPARE(cli({"new", project}).status, 0);
    QCOMPARE(cli({"destination", project, "add", "web", url}).status, 2);
    QVERIFY(!ReadTestFile(project).contains("hunter2"));
    return;
  }
  QCOMPARE(target.Remote, remote);
  for (const QString& s : settings)
    QCOMPARE(target.Environment.value("RCLONE_CONFIG_LFDEST_" + s.section('=', 0, 0)),
             s.section('=', 1));
}

void TestPublish::serverFollowsTheSiteAndKeepsForeignFiles_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("folder") << "folder";
  QTest::newRow("sftp") << "sftp";
  QTest::newRow("webdav") << "webdav";
  QTest::newRow("ftp") << "ftp";
  QTest::newRow("s3") << "s3";
}

void TestPublish::serverFollowsTheSiteAndKeepsForeignFiles() {
  QFETCH(QString, kind);
  if (kind == "sftp" && !QFile::exists("/usr/sbin/sshd")) QSKIP("openssh-server is missing");
  if (kind == "ftp" && !QFile::exists("/usr/sbin/vsftpd")) QSKIP("vsftpd is missing");
  if (kind == "s3" && s3rverProgram().isEmpty())
    QSKIP("s3rver is missing (npm ci in tests/servers)");
  TestEnv env;
  Site site(env);
  QVERIFY(site.ok);
  const QString root = env.makeFolder("server");
  Server server(kind, env, root);
  QVERIFY(server.ok);
  QVERIFY(server.putForeign("north/guestbook.txt", "not ours")); // put there by someone else
  QCOMPARE(
      cli(QStringList{"destination", site.project, "add", "web", server.url} + server.extraArgs)
          .status,
      0);
  // No secret in the project, none on the plan's or the log's lines.
  for (const QString& secret : server.secrets)
    QVERIFY(!ReadTestFile(site.project).contains(secret.toUtf8()));

  auto publish = [&] {
    const Result r = cli({"publish", site.project}, server.secrets);
    for (const QString& secret : server.secrets)
      if (r.out.contains(secret) || r.err.contains(secret)) return Result{};
    return r;
  };
  auto sameAsSite = [&] {
    QMap<QString, QByteArray> there = server.held();
    return there.take("north/guestbook.txt") == "not ours" && there == files(site.site);
  };
  Result r = publish();
  QVERIFY2(r.status == 0, qPrintable(r.err));
  QVERIFY(sameAsSite());
  QCOMPARE(planned(r.out, "upload").size(), files(site.site).size());

  // One title and one picture change: only those files travel, pictures before what names them.
  QCOMPARE(cli({"album-edit", site.project, "north", "--long-name", "The far north"}).status, 0);
  QVERIFY(WriteTestJpeg(env.path("photos/south/south1.jpg"), 500, 300));
  QVERIFY(site.process());
  r = publish();
  QVERIFY2(r.status == 0, qPrintable(r.err));
  QVERIFY(sameAsSite());
  const QStringList replaced = planned(r.out, "replace");
  // The written pages that show the album's name or the picture's size change with them.
  QVERIFY2(planned(r.out, "upload").isEmpty(), qPrintable(r.out));
  QCOMPARE(replaced.filter(QRegularExpression("^south/")).size(), 3); // with the cover size
  for (const QString& file : replaced)
    QVERIFY2(file.startsWith("south/") || file == "db.sqlite" || file.endsWith(".html") ||
                 file.endsWith(".xml"),
             qPrintable(file));
  QVERIFY(replaced.first().startsWith("south/") && replaced.contains("db.sqlite"));
  QVERIFY(replaced.indexOf("db.sqlite") > replaced.lastIndexOf(QRegularExpression("^south/.*")));

  // A removed album leaves the server; the foreign file in its neighbour stays.
  QCOMPARE(cli({"remove-album", site.project, "south"}).status, 0);
  QVERIFY(site.process());
  r = publish();
  QVERIFY2(r.status == 0, qPrintable(r.err));
  QCOMPARE(planned(r.out, "remove").filter(QRegularExpression("^south/")).size(), 9); // 3 each
  QVERIFY(sameAsSite());
  QVERIFY(!server.held().contains("south/ps_thumb/tn_south0.jpg"));

  // Nothing changed: nothing travels.
  r = publish();
  QVERIFY(r.out.contains("summary\tupload=0\treplace=0\tremove=0\t"));
}

// A publish killed in the middle leaves its marker; the next one says it resumes, sends what is
// missing and leaves the server equal to the site.
void TestPublish::killedPublishResumes() {
  TestEnv env;
  Site site(env);
  QVERIFY(site.ok);
  const QString root = env.path("server");
  QCOMPARE(cli({"destination", site.project, "add", "web", "file://" + root}).status, 0);
  QProcess p;
  QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
  penv.insert("RCLONE_BWLIMIT", "100k"); // slow enough to be caught in the middle
  penv.insert("RCLONE_TRANSFERS", "1");
  p.setProcessEnvironment(penv);
  p.start(ProgramFolder() + "lumenfold-cli", {"publish", site.project});
  QTRY_VERIFY_WITH_TIMEOUT(QDir(root + "/north/ps_medium").count() > 2, 60000);
  ::kill(pid_t(p.processId()), SIGKILL);
  QVERIFY(p.waitForFinished());
  QVERIFY(files(root) != files(site.site));
  QVERIFY(!QDir(root + "/.lumenfold-publish").entryList({"*.pending"}).isEmpty());
  QVERIFY(QDir(root + "/.lumenfold-publish").entryList({"*.json"}).isEmpty());

  const Result r = cli({"publish", site.project});
  QVERIFY2(r.status == 0, qPrintable(r.err));
  QVERIFY(r.out.contains("\tresuming=1"));
  QCOMPARE(files(root), files(site.site));
  QVERIFY(QDir(root + "/.lumenfold-publish").entryList({"*.pending"}).isEmpty());
}

// The site folder takes only what the runs wrote: a folder with other files is refused, a file
// someone changed is not removed when its album goes.
void TestPublish::siteFolderLeavesFilesItDidNotWrite() {
  TestEnv env;
  Site site(env);
  QVERIFY(site.ok);
  const QString edited = site.site + "/south/ps_thumb/tn_south2.jpg";
  QFile f(edited);
  QVERIFY(f.open(QIODevice::Append));
  f.write("edited");
  f.close();
  QCOMPARE(cli({"remove-album", site.project, "south"}).status, 0);
  QVERIFY(site.process());
  QVERIFY(QFile::exists(edited));
  QVERIFY(!QFile::exists(site.site + "/south/ps_thumb/tn_south1.jpg"));

  const QString other = env.makeFolder("other");
  QFile mine(other + "/index.html");
  QVERIFY(mine.open(QIODevice::WriteOnly));
  mine.write("my own page");
  mine.close();
  QCOMPARE(cli({"set", site.project, "SiteFolder=" + other}).status, 0);
  const Result r = cli({"process", site.project, "--zip"});
  QVERIFY(r.status != 0 && r.out.contains("no run put there"));
  QCOMPARE(ReadTestFile(other + "/index.html"), QByteArray("my own page"));
}

// A run with nothing to make still sees what was done to the folder by hand: a deleted file
// comes back, an edited one is refused and left as it is.
void TestPublish::siteFolderNoticesHandChangesWithNothingToMake() {
  TestEnv env;
  Site site(env);
  QVERIFY(site.ok && site.process());
  const QString gone = site.site + "/north/ps_thumb/tn_north0.jpg";
  const QString edited = site.site + "/north/ps_thumb/tn_north1.jpg";
  const QByteArray bytes = ReadTestFile(gone);
  QVERIFY(!bytes.isEmpty() && QFile::remove(gone));
  QVERIFY(site.process());
  QCOMPARE(ReadTestFile(gone), bytes);
  QFile f(edited);
  QVERIFY(f.open(QIODevice::Append) && f.write("edited") == 6);
  f.close();
  const Result r = cli({"process", site.project, "--zip"});
  QVERIFY2(r.status != 0 && r.out.contains("changed since"), qPrintable(r.out));
  QVERIFY(ReadTestFile(edited).endsWith("edited"));
}

QTEST_GUILESS_MAIN(TestPublish)
#include "test_publish.moc"
