// pybind11 (through Python's headers) first: they use the word "slots", which Qt's headers define as a macro.
#include <pybind11/embed.h>

#include "brain/tagging/inspector_python_api.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <climits>
#include <optional>
#include <stdexcept>

namespace py = pybind11;

namespace pelmar::python_support {

namespace {

using brain::tagging::InspectorNode;
using brain::tagging::InspectorNodes;
using brain::tagging::InspectorReader;
using brain::tagging::InspectorResult;
using brain::tagging::InspectorWorkerModule;

// The program's "pelmar.ui" category, made again here by name (the module links none of the program's
// libraries): Qt keeps categories by name, so the program's filter rules and message handler apply to it as to
// the program's own. Never destroyed: finalisation at exit may still log through it.
const QLoggingCategory& ui_log() {
    static const auto* category = new QLoggingCategory("pelmar.ui", QtDebugMsg);
    return *category;
}

constexpr double kDefaultFontSize = 12.0;
constexpr double kMaxFontSize = 200.0;
// How long finalisation waits for interrupted reads to leave the interpreter.
constexpr unsigned long kShutdownWaitMs = 10000;

// Reads that have entered an interpreter section, and the Python thread ids of those running now.
struct Sections {
    QMutex mutex;
    QWaitCondition left;
    int in_flight = 0;
    bool closing = false;  // the interpreter is being (or has been) finalised
    bool hook_installed = false;
    QList<unsigned long> running;
};

// Never destroyed: an interpreter finalised at exit (by the program's runtime, whose object outlives anything
// of this module's) still runs the exit step below.
Sections& sections() {
    static auto* s = new Sections;
    return *s;
}

// Python's own exit step, run by finalisation while the interpreter still works and the main thread holds the
// lock: refuse new sections, interrupt running reads (an asynchronous exception, delivered between bytecodes,
// so pdfminer stops within moments), then let go of the lock until every section has left.
void on_interpreter_exit() {
    Sections& s = sections();
    QList<unsigned long> running;
    {
        QMutexLocker lock(&s.mutex);
        s.closing = true;
        running = s.running;
    }
    for (unsigned long id : running) PyThreadState_SetAsyncExc(id, PyExc_InterruptedError);
    py::gil_scoped_release release;
    QMutexLocker lock(&s.mutex);
    while (s.in_flight > 0)
        if (!s.left.wait(&s.mutex, kShutdownWaitMs)) {
            qCWarning(ui_log).noquote()
                << "[InspectorReader] reads still running at shutdown:" << s.in_flight;
            break;
        }
}

// One stay in the interpreter: counted from before the lock is requested until after it is given back, so
// finalisation can wait for it; `open()` is false once finalisation has begun, and nothing may touch Python.
class Section {
public:
    Section() {
        Sections& s = sections();
        QMutexLocker lock(&s.mutex);
        entered_ = !s.closing;
        if (entered_) ++s.in_flight;
    }
    ~Section() {
        gil_.reset();
        if (!entered_) return;
        Sections& s = sections();
        QMutexLocker lock(&s.mutex);
        --s.in_flight;
        s.left.wakeAll();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // Takes the interpreter lock; false when finalisation began meanwhile (the lock is then held but unused).
    bool acquire() {
        if (!entered_) return false;
        gil_.emplace();
        Sections& s = sections();
        QMutexLocker lock(&s.mutex);
        if (s.closing) return false;
        if (!s.hook_installed) {
            s.hook_installed = true;
            lock.unlock();
            try {
                py::module_::import("atexit").attr("register")(py::cpp_function(&on_interpreter_exit));
            } catch (const std::exception& e) {
                qCWarning(ui_log).noquote()
                    << "[InspectorReader] cannot register the shutdown step:" << e.what();
            }
        }
        return true;
    }

private:
    bool entered_ = false;
    std::optional<py::gil_scoped_acquire> gil_;
};

// Marks the calling thread as running a read, so finalisation can interrupt it; on leaving, clears an
// interruption that arrived too late to be delivered, so it cannot hit the thread's next Python code.
class RunningRead {
public:
    RunningRead() : id_(PyThread_get_thread_ident()) {
        QMutexLocker lock(&sections().mutex);
        sections().running.append(id_);
    }
    ~RunningRead() {
        {
            QMutexLocker lock(&sections().mutex);
            sections().running.removeOne(id_);
        }
        PyThreadState_SetAsyncExc(id_, nullptr);
    }

private:
    unsigned long id_;
};

QString describe(const py::error_already_set& e) {
    QString type = QStringLiteral("Exception");
    QString message;
    try {
        type = QString::fromStdString(py::str(e.type().attr("__name__")).cast<std::string>());
        message = QString::fromStdString(py::str(e.value()).cast<std::string>());
    } catch (...) {
        message = QString::fromUtf8(e.what());
    }
    return message.isEmpty() ? type : type + QStringLiteral(": ") + message;
}

template <typename T>
std::optional<T> read_attr(const py::handle& item, const char* name) {
    if (!py::hasattr(item, name)) return std::nullopt;
    try {
        return item.attr(name).cast<T>();
    } catch (const py::cast_error&) {
        return std::nullopt;
    }
}

// Integers only: a float or a string page number is refused, not rounded or parsed.
std::optional<long long> read_int_attr(const py::handle& item, const char* name) {
    if (!py::hasattr(item, name)) return std::nullopt;
    const py::object value = item.attr(name);
    if (!PyLong_Check(value.ptr())) return std::nullopt;
    try {
        return value.cast<long long>();
    } catch (const py::cast_error&) {
        return std::nullopt;
    }
}

std::uint8_t hint_of(long long value) {
    return (value >= 2 && value <= 6) ? std::uint8_t(value) : std::uint8_t(1);
}

// The block hint and its log line. The run's text is never logged: documents may be confidential.
std::uint8_t read_hint(const py::handle& item) {
    const char* which = py::hasattr(item, "block_type") ? "block_type"
                        : py::hasattr(item, "type")     ? "type"
                                                        : nullptr;
    if (!which) {
        qWarning().noquote() << "[Python NoHint]";
        return 1;
    }
    const std::optional<long long> value = read_int_attr(item, which);
    qWarning().noquote() << (qstrcmp(which, "type") == 0 ? "[Python Type]" : "[Python BlockType]") << "->"
                         << (value ? *value : 0);
    return value ? hint_of(*value) : 1;
}

// One item to a node; nullopt drops it.
std::optional<InspectorNode> convert_item(const py::handle& item, int index) {
    InspectorNode node;
    node.source_index = index;
    if (const auto text = read_attr<std::string>(item, "text")) node.text = QString::fromStdString(*text);
    node.text.remove(QChar(0x00AD));
    if (node.text.isEmpty()) return std::nullopt;
    const std::optional<long long> page = read_int_attr(item, "page");
    node.page = (page && *page >= INT_MIN + 1 && *page <= INT_MAX) ? int(*page - 1) : -1;
    const double x = read_attr<double>(item, "x").value_or(0.0);
    const double y = read_attr<double>(item, "y").value_or(0.0);
    double size = read_attr<double>(item, "font_size").value_or(kDefaultFontSize);
    if (!(size > 0)) size = kDefaultFontSize;
    if (size > kMaxFontSize) size = kMaxFontSize;
    node.font_size = size;
    node.is_bold = read_attr<bool>(item, "is_bold").value_or(false);
    node.is_italic = read_attr<bool>(item, "is_italic").value_or(false);
    if (const auto family = read_attr<std::string>(item, "font_family"))
        node.font_family = QString::fromStdString(*family);
    node.block_hint = read_hint(item);
    const double width = double(node.text.size()) * size * 0.5;
    const double height = size * 1.2;
    node.bbox = QRectF(x, y, width, height);
    if (node.page < 0 || !(width > 0) || !(height > 0)) return std::nullopt;
    return node;
}

// Steps inside the lock; throws what the caller turns into the error text.
void extract_locked(const QString& pdf_path, InspectorResult& result) {
    const py::module_ module = py::module_::import("pdf_inspector");
    py::object extract_fn;
    if (py::hasattr(module, "extract_text_with_positions"))
        extract_fn = module.attr("extract_text_with_positions");
    else if (py::hasattr(module, "extract_text"))
        extract_fn = module.attr("extract_text");
    else {
        result.error = QStringLiteral("pdf_inspector has no extract_text function");
        return;
    }
    const std::string path = pdf_path.toStdString();
    py::object count;
    try {
        if (py::hasattr(module, "get_page_count"))
            count = module.attr("get_page_count")(path);
        else if (py::hasattr(module, "page_count"))
            count = module.attr("page_count")(path);
    } catch (const py::error_already_set&) {
        count = py::object();  // a failing page count leaves 0
    }
    if (count) result.page_count = count.cast<int>();

    py::object returned = extract_fn(path);
    const py::list items = py::isinstance<py::list>(returned) ? py::list(returned) : py::list(returned);
    InspectorNodes nodes;
    nodes.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        try {
            if (auto node = convert_item(items[i], int(i))) nodes.append(std::move(*node));
        } catch (const py::error_already_set&) {
            // one item that cannot be read drops that item only
        } catch (const std::exception&) {
        }
    }
    result.nodes = std::move(nodes);
    result.success = true;
}

class Inspector final : public brain::tagging::InspectorPython {
public:
    bool interpreter_running() const override { return Py_IsInitialized() != 0; }

    bool closing() const override {
        QMutexLocker lock(&sections().mutex);
        return sections().closing;
    }

    int reads_in_flight() const override {
        QMutexLocker lock(&sections().mutex);
        return sections().in_flight;
    }

    void without_interpreter_lock(const std::function<void()>& wait) override {
        if (Py_IsInitialized() && PyGILState_Check()) {
            py::gil_scoped_release release;
            wait();
            return;
        }
        wait();
    }

    void log_started() override {
        try {
            py::gil_scoped_acquire gil;
            qCInfo(ui_log).noquote() << "[InspectorReader] Python initialized:"
                                     << QString::fromStdString(
                                            py::module_::import("sys").attr("version").cast<std::string>());
        } catch (const std::exception& e) {
            qCWarning(ui_log).noquote() << "[InspectorReader] cannot read the Python version:" << e.what();
        }
    }

    bool extract(const QString& pdf_path, InspectorResult& result) override {
        Section section;
        if (!section.acquire()) return false;
        RunningRead running;
        try {
            extract_locked(pdf_path, result);
        } catch (const py::error_already_set& e) {
            result.error = QStringLiteral("Python error: %1").arg(describe(e));
        } catch (const std::exception& e) {
            result.error = QStringLiteral("std error: %1").arg(QString::fromUtf8(e.what()));
        }
        if (!result.error.isEmpty()) {
            result.success = false;
            result.nodes.clear();
        }
        return true;
    }

    bool module_imports() override {
        Section section;
        if (!section.acquire()) return false;
        try {
            py::module_::import("pdf_inspector");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool availability(InspectorReader::Availability& a) override {
        Section section;
        if (!section.acquire()) return false;
        try {
            const std::string version = py::module_::import("sys").attr("version").cast<std::string>();
            a.python_version = QString::fromStdString(version).section(QLatin1Char(' '), 0, 0);
            const py::module_ module = py::module_::import("pdf_inspector");
            a.module_found = true;
            if (py::hasattr(module, "__version__"))
                a.module_version = QString::fromStdString(module.attr("__version__").cast<std::string>());
        } catch (const py::error_already_set& e) {
            a.error = describe(e);
        } catch (const std::exception& e) {
            a.error = QString::fromUtf8(e.what());
        }
        return true;
    }

    QString module_version() override {
        if (!Py_IsInitialized()) return {};
        Section section;
        if (!section.acquire()) return {};
        try {
            const py::module_ module = py::module_::import("pdf_inspector");
            if (!py::hasattr(module, "__version__")) return {};
            const py::object value = module.attr("__version__");
            if (!py::isinstance<py::str>(value)) return {};
            return QString::fromStdString(value.cast<std::string>());
        } catch (const std::exception&) {
            return {};
        }
    }

    InspectorWorkerModule worker_module() override {
        InspectorWorkerModule module;
        Section section;
        if (!section.acquire()) return module;
        try {
            const py::module_ m = py::module_::import("pdf_inspector");
            const py::module_ sys = py::module_::import("sys");
            if (py::hasattr(m, "WORKER_PROTOCOL") && m.attr("WORKER_PROTOCOL").cast<int>() == 1 &&
                py::hasattr(m, "__file__")) {
                const py::object info = sys.attr("version_info");
                // The interpreter program that belongs to the embedded library, not whatever "python3" the
                // search path finds first.
                const QString program = QStringLiteral("%1/bin/python%2.%3")
                                            .arg(QString::fromStdString(sys.attr("base_prefix").cast<std::string>()))
                                            .arg(info.attr("major").cast<int>())
                                            .arg(info.attr("minor").cast<int>());
                if (QFileInfo(program).isExecutable()) {
                    module.python = program;
                    module.module_file = QString::fromStdString(m.attr("__file__").cast<std::string>());
                }
            }
        } catch (const std::exception& e) {
            qCInfo(ui_log).noquote() << "[InspectorReader] no worker program:" << e.what();
        }
        return module;
    }
};

}  // namespace

}  // namespace pelmar::python_support

extern "C" __attribute__((visibility("default"))) pelmar::brain::tagging::InspectorPython* pelmar_inspector_python() {
    static pelmar::python_support::Inspector inspector;
    return &inspector;
}
