// korvan: the KORVAN.URL methods on the command line, UTF-8 in and out.
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "cli/Compute.hpp"
#include "cli/Input.hpp"
#include "cli/Options.hpp"
#include "cli/Output.hpp"
#include "cli/Platform.hpp"
#include "cli/Resume.hpp"
#include "cli/Sources.hpp"

int korvan::cli::Run(int argc, char** argv) {
    using namespace korvan;
    using namespace korvan::cli;

#ifdef __GLIBC__
    // Each thread would get a heap of its own, which keeps the most that thread ever held: with a
    // thread for each of many processors, a run's memory would grow with them. The threads
    // allocate little: measured on 15 processors, 4 keep a run of 15 threads as fast, in 2 MiB less.
    ::mallopt(M_ARENA_MAX, 4);
#endif
    const Options options = ParseOptions(argc, argv);
    const Job job{*options.codePage, options.command, options.terminator, options.strict};
    const std::vector<InputFile> files = OpenFiles(options.files);

    // The results go out in the records' order; the first bad record ends the run with exit
    // status 1, after every result before it.
    Sources sources;
    const Resume resume(options, argv[0]);
    Output out(job.terminator, sources, resume);
    if (options.command == Command::Version || !options.texts.empty())
        ComputeArguments(job, options.texts, options.jobs, options.skip, sources, out);
    else
        ReadFiles(job, files, options.crlf, options.jobs, options.skip, sources, out);
    out.Flush();
    return 0;
}
