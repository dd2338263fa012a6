// How fast the window comes up, and how much memory the program holds when idle, against the
// floor of the same work measured in the same run.
//
// For each run, with fresh HOME and XDG folders, it starts the automation build of Dovrel and
// reads the milestones the program notes (DOVREL_STARTUP_TRACE): the time from exec to the
// page's first call of the bridge, and to the end of the page's load. After the program has
// been idle for a while (40 s unless told) it sums the resident memory of the program and every
// process below it (WebKit's web and network processes): RSS (shared libraries counted in each
// process), PSS (shared pages split between the processes that map them, so it also depends on what
// else runs on the machine) and the anonymous part (heaps and stacks, the program's own).
// The floor is the least such a program must do: this benchmark itself, run as a bare
// GtkWindow with one WebKitWebView whose page, served from a custom scheme, posts one script
// message when it starts, with WebKit's defaults. The runs of the two take turns.
//
//   bench_startup [--runs N] [--idle-seconds S] [--binary PATH]
// It needs a display: run it under `xvfb-run -a`.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// ---- The floor: a bare window and view, run as a child of this benchmark. ----

void floor_note(const char* name) {
    static std::vector<std::string> noted;
    if (std::find(noted.begin(), noted.end(), name) != noted.end())
        return;
    noted.emplace_back(name);
    if (const char* file = std::getenv("DOVREL_STARTUP_TRACE"))
        std::ofstream(file, std::ios::app) << name << ' ' << monotonic_ns() << '\n';
}

void floor_serve(WebKitURISchemeRequest* request, gpointer) {
    static const char kPage[] =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
        "<body><div id=\"root\">floor</div><script>"
        "window.webkit.messageHandlers.floor.postMessage('first');</script></body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kPage - 1);
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

int run_floor_window(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/floor";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", data.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_web_context_register_uri_scheme(context, "floor", floor_serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::floor",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         floor_note("first-call");
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             floor_note("page-loaded");
                     }),
                     nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// ---- Measuring one start. ----

struct Sample {
    double first_call_ms = 0;
    double page_loaded_ms = 0;
    double rss_mb = 0;
    double pss_mb = 0;
    double anon_mb = 0;
    int processes = 0;
};

std::map<int, int> parent_of_every_process() {
    std::map<int, int> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    return parents;
}

std::vector<int> process_tree(int root) {
    const auto parents = parent_of_every_process();
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i])
                tree.push_back(pid);
    return tree;
}

long field_kb(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

std::optional<long long> milestone(const fs::path& trace, const std::string& name) {
    std::ifstream in(trace);
    std::string what;
    long long at = 0;
    while (in >> what >> at)
        if (what == name)
            return at;
    return std::nullopt;
}

std::optional<Sample> measure(const std::vector<std::string>& command, int idle_seconds) {
    char pattern[] = "/tmp/dovrel-bench-startup-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return std::nullopt;
    const fs::path root = pattern;
    const fs::path trace = root / "trace.txt";
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string variable = *e;
        if (variable.rfind("HOME=", 0) != 0 && variable.rfind("XDG_", 0) != 0 &&
            variable.rfind("DOVREL_", 0) != 0)
            variables.push_back(variable);
    }
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        variables.push_back(std::string(name) + "=" + folder.string());
    }
    variables.push_back("DOVREL_STARTUP_TRACE=" + trace.string());
    std::vector<char*> env;
    for (auto& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const long long started = monotonic_ns();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0)
        return std::nullopt;

    std::optional<Sample> sample;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<long long> call, loaded;
    while (std::chrono::steady_clock::now() < deadline && !(call && loaded)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        call = milestone(trace, "first-call");
        loaded = milestone(trace, "page-loaded");
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            break;
        }
    }
    if (call && loaded && pid != 0) {
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        sample = Sample{};
        sample->first_call_ms = static_cast<double>(*call - started) / 1e6;
        sample->page_loaded_ms = static_cast<double>(*loaded - started) / 1e6;
        const auto tree = process_tree(pid);
        for (const int member : tree) {
            const std::string proc = "/proc/" + std::to_string(member);
            sample->rss_mb += static_cast<double>(field_kb(proc + "/status", "VmRSS:")) / 1024;
            sample->pss_mb += static_cast<double>(field_kb(proc + "/smaps_rollup", "Pss:")) / 1024;
            sample->anon_mb += static_cast<double>(field_kb(proc + "/status", "RssAnon:")) / 1024;
        }
        sample->processes = static_cast<int>(tree.size());
    }
    if (pid != 0) {
        const auto tree = process_tree(pid);
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        // WebKit's helpers end when their parent's connection closes; wait for them.
        for (int i = 0; i < 200; ++i) {
            bool any = false;
            for (std::size_t j = 1; j < tree.size(); ++j)
                any = any || ::kill(tree[j], 0) == 0;
            if (!any)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Summary {
    double first_call_ms, page_loaded_ms, rss_mb, pss_mb, anon_mb;
    int processes;
};

Summary summarise(const std::vector<Sample>& samples) {
    std::vector<double> call, loaded, rss, pss, anon;
    for (const auto& sample : samples) {
        call.push_back(sample.first_call_ms);
        loaded.push_back(sample.page_loaded_ms);
        rss.push_back(sample.rss_mb);
        pss.push_back(sample.pss_mb);
        anon.push_back(sample.anon_mb);
    }
    return Summary{median(call), median(loaded), median(rss),
                   median(pss),  median(anon),   samples.back().processes};
}

void print_summary(const char* what, const Summary& summary, int runs) {
    std::printf(
        "%-8s first call %7.1f ms   page loaded %7.1f ms   idle RSS %6.1f MB   "
        "PSS %6.1f MB   anonymous %6.1f MB   (%d processes, median of %d)\n",
        what, summary.first_call_ms, summary.page_loaded_ms, summary.rss_mb, summary.pss_mb,
        summary.anon_mb, summary.processes, runs);
}

// The runs of the program and of the floor take turns (the order swapped every round), so
// that a change in the machine's load, and in what else shares its libraries' pages, weighs
// on both alike.
bool measure_both(const std::vector<std::string>& dovrel, const std::vector<std::string>& floor,
                  int runs, int idle_seconds, std::vector<Sample>& ours,
                  std::vector<Sample>& floors) {
    for (int i = 0; i < runs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool program = (turn == 0) == (i % 2 == 0);
            const auto sample = measure(program ? dovrel : floor, idle_seconds);
            if (!sample) {
                std::printf("%s: run %d did not reach its first call\n",
                            program ? "dovrel" : "floor", i + 1);
                return false;
            }
            (program ? ours : floors).push_back(*sample);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--floor-window") == 0)
        return run_floor_window(argc, argv);

    int runs = 3;
    // Past the first check of WebKit's memory monitor (every 30 s), so that what the idle
    // window holds is measured, not what its start left behind.
    int idle_seconds = 40;
    std::string binary = DOVREL_AUTOMATION_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--idle-seconds")
            idle_seconds = std::max(0, std::atoi(argv[i + 1]));
        else if (option == "--binary")
            binary = argv[i + 1];
    }
    if ((std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::printf("bench_startup needs a display: run it under xvfb-run -a\n");
        return 1;
    }
    const auto self = fs::read_symlink("/proc/self/exe").string();
    std::printf("Start-up from exec, and idle memory after %d s, of %s\n", idle_seconds,
                binary.c_str());
    std::vector<Sample> ours, floors;
    if (!measure_both({binary}, {self, "--floor-window"}, runs, idle_seconds, ours, floors))
        return 1;
    const Summary dovrel = summarise(ours);
    const Summary floor = summarise(floors);
    print_summary("dovrel", dovrel, runs);
    print_summary("floor", floor, runs);
    // The floor's page calls as it is parsed, before its load ends; the program's page can
    // call only once its script has run, so its first call is set against the floor's load.
    std::printf(
        "ratio    first call / floor's load %.2fx   page loaded %.2fx   RSS %.2fx   PSS %.2fx   "
        "anonymous %.2fx   (targets: first call 1.15x, PSS and anonymous 1.1x)\n",
        dovrel.first_call_ms / floor.page_loaded_ms, dovrel.page_loaded_ms / floor.page_loaded_ms,
        dovrel.rss_mb / floor.rss_mb, dovrel.pss_mb / floor.pss_mb, dovrel.anon_mb / floor.anon_mb);
    return 0;
}
