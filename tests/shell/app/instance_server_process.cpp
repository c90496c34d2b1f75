// The running program's instance socket in a process of its own, for the
// tests that stop it (SIGSTOP) and let it go on. It listens on the socket
// named by its argument and writes on standard output "listening" once it
// does, then "handled <message>" for each verb it carries out and
// "log <line>" for each line it logs.
#include "core/log/Log.h"
#include "shell/app/InstanceChannel.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Log(const char* message, const char*)
{
    Say(std::string("log ") + message);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: instance_server_process <socket path>\n");
        return 2;
    }
    PlenkAgent::LogInfo = &Log;
    PlenkAgent::LogError = &Log;
    plenk::InstanceServer server(argv[1], [](unsigned message) { Say("handled " + std::to_string(message)); });
    if (!server.Listen()) return 1;
    Say("listening");
    return QCoreApplication::exec();
}
