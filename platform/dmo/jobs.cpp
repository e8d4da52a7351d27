/*
 * Maps in-memory Job, JobStep and JobSchedule objects onto pgAgent's tables over the server's main
 * connection, with each server call holding the server's recursive mutex. GetJobServer hands out a
 * JobServer only when the agent's schema is installed, writable and at version 4. Jobs then adds,
 * counts, names and removes rows of pgagent.pga_job. A job that has been added keeps its id and
 * server, which lets its step and schedule lists insert rows for it. Jobs are inserted disabled,
 * and ApplyToTargetServer is what enables them.
 */
#include "dmo/jobs.h"

#include "dmo/transaction.h"
#include "dmo/pgexec.h"

#include <libpq-fe.h>

#include <cstdio>
#include <ctime>

namespace dmo {

using namespace detail;

namespace {

// Builds a PostgreSQL boolean array literal of `size` elements. Element i is t when it equals
// `setIndex` or, for the first seven, when bit i of `mask` is set. For example, boolArray(7, -1,
// 34) sets bits 1 and 5 and gives "{f,t,f,f,f,t,f}", and boolArray(24, 14) has t only at index 14.
std::string boolArray(int size, int setIndex = -1, int mask = 0)
{
    std::string text = "{";
    for (int i = 0; i < size; ++i) {
        bool on = i == setIndex || (i < 7 && (mask & (1 << i)));
        text += (i ? "," : "") + std::string(on ? "t" : "f");
    }
    return text + "}";
}

// The kErrNotSupported category separates input this mapping refuses from the kErrArgument thrown
// for malformed values.
Error unsupported(const std::string& what) { return Error(kErrNotSupported, "not supported on PostgreSQL: " + what); }

// The start date at local midnight, with its offset, so the agent reads
// the same instant.
std::string startOfDay(long yyyymmdd)
{
    std::tm tm{};
    tm.tm_year = static_cast<int>(yyyymmdd / 10000) - 1900;
    tm.tm_mon = static_cast<int>(yyyymmdd / 100 % 100) - 1;
    tm.tm_mday = static_cast<int>(yyyymmdd % 100);
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies at that midnight, so
    // tm_gmtoff below is that day's offset.
    tm.tm_isdst = -1;
    // The range checks catch a month or day out of range, and mktime normalises the rest, so a 30
    // in February passes and the printed date is the normalised one in March; the text is built
    // from tm, which mktime rewrites.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || std::mktime(&tm) == -1)
        throw Error(kErrArgument, "the start date " + std::to_string(yyyymmdd) + " is not a date");
    // tm_gmtoff is in seconds east of UTC: 19800 prints "+05:30" and -18000 prints "-05:00".
    long offset = tm.tm_gmtoff;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 00:00:00%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, offset < 0 ? '-' : '+', std::labs(offset) / 3600, std::labs(offset) % 3600 / 60);
    return text;
}

} // namespace

std::shared_ptr<JobServer> SQLServer::GetJobServer()
{
    std::lock_guard lock(m_mutex);
    PGconn* conn = mainConnection();
    try {
        auto usable = ScalarParams(
            conn, "SELECT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'pgagent') "
                  "AND has_schema_privilege('pgagent', 'USAGE') "
                  "AND has_table_privilege('pgagent.pga_job', 'INSERT, DELETE, UPDATE') "
                  "AND has_table_privilege('pgagent.pga_jobstep', 'INSERT') "
                  "AND has_table_privilege('pgagent.pga_schedule', 'INSERT')");
        // Any other answer, or no row at all, means the agent cannot be used here, and the caller
        // gets null.
        if (usable != "t" || ScalarParams(conn, "SELECT pgagent.pgagent_schema_version()") != "4")
            return nullptr;
    } catch (const Error&) {
        return nullptr;
    }
    // shared_from_this needs this server to be owned by a shared_ptr already; the JobServer then
    // shares that ownership.
    return std::shared_ptr<JobServer>(new JobServer(shared_from_this()));
}

JobServer::Transaction::Transaction(std::shared_ptr<SQLServer> server) : m_server(std::move(server))
{
    // The raw pointer in the lambda stays valid because m_server is declared before m_block and so
    // is destroyed after it. currentConnection does not open a connection, so the block sees null
    // when the server's connection is closed.
    SQLServer* raw = m_server.get();
    m_block = std::make_unique<Block>([raw] { return Access::currentConnection(*raw); },
                                      "the job server's connection", raw, Block::Options{});
}

// Defined here, where detail::Block is complete, because destroying the unique_ptr needs the full
// type; destroying m_block without Commit or Rollback rolls the work back.
JobServer::Transaction::~Transaction() = default;

void JobServer::Transaction::Commit() { m_block->Commit(); }

void JobServer::Transaction::Rollback() { m_block->Rollback(); }

std::unique_ptr<JobServer::Transaction> JobServer::BeginTransaction()
{
    return std::unique_ptr<Transaction>(new Transaction(m_server));
}

int Jobs::Count()
{
    std::lock_guard lock(Access::mutex(*m_server));
    // count(*) always yields one row, so the dereference never meets an empty optional.
    return std::stoi(*ScalarParams(Access::serverConnection(*m_server), "SELECT count(*) FROM pgagent.pga_job"));
}

std::string Jobs::ItemName(int index)
{
    std::lock_guard lock(Access::mutex(*m_server));
    if (index < 1)
        throw Error(kErrNotFound, "job '" + std::to_string(index) + "' not found");
    // Index n maps to OFFSET n-1 over jobs ordered by jobid, so index 1 is the lowest id; an index
    // past the end finds no row and reaches the not-found error.
    auto name = ScalarParams(Access::serverConnection(*m_server),
                             "SELECT jobname FROM pgagent.pga_job ORDER BY jobid OFFSET $1 LIMIT 1",
                             {std::to_string(index - 1)});
    if (!name)
        throw Error(kErrNotFound, "job '" + std::to_string(index) + "' not found");
    return *name;
}

void Jobs::Remove(int index)
{
    std::lock_guard lock(Access::mutex(*m_server));
    if (index < 1)
        throw Error(kErrNotFound, "job '" + std::to_string(index) + "' not found");
    // The subquery picks the job in the same jobid order as ItemName, and RETURNING shows whether
    // a row went. After a removal, each later job's index drops by one.
    auto set = ExecParams(Access::serverConnection(*m_server),
                          "DELETE FROM pgagent.pga_job WHERE jobid = (SELECT jobid FROM pgagent.pga_job "
                          "ORDER BY jobid OFFSET $1 LIMIT 1) RETURNING jobid",
                          {std::to_string(index - 1)});
    if (set.rows.empty())
        throw Error(kErrNotFound, "job '" + std::to_string(index) + "' not found");
}

void Jobs::Add(const std::shared_ptr<Job>& job)
{
    std::lock_guard lock(Access::mutex(*m_server));
    // A nonzero m_id marks a job that was already inserted.
    if (job->m_id)
        throw Error(kErrArgument, "the job '" + job->Name + "' was added already");
    if (job->StartStepID != 1)
        throw unsupported("a job that starts at step " + std::to_string(job->StartStepID));
    PGconn* conn = Access::serverConnection(*m_server);
    // An empty category falls back to "Miscellaneous". ON CONFLICT turns the class insert into a
    // no-op when the class exists, so the lookup in the next statement finds a jclid.
    std::string category = job->Category.empty() ? "Miscellaneous" : job->Category;
    ExecParams(conn, "INSERT INTO pgagent.pga_jobclass (jclname) VALUES ($1) ON CONFLICT (jclname) DO NOTHING",
               {category});
    // The job starts disabled with an empty host agent; ApplyToTargetServer turns it on.
    auto id = ScalarParams(conn,
                           "INSERT INTO pgagent.pga_job (jobjclid, jobname, jobdesc, jobhostagent, jobenabled) "
                           "VALUES ((SELECT jclid FROM pgagent.pga_jobclass WHERE jclname = $1 LIMIT 1), $2, $3, '', "
                           "false) RETURNING jobid",
                           {category, job->Name, job->Description});
    // Storing the id and server is what lets the job's step and schedule lists reach the
    // connection.
    job->m_id = std::stoll(*id);
    job->m_server = m_server;
}

PGconn* Job::connection()
{
    // Callers use this both as the not-added check and to get the connection; m_server stays null
    // until Jobs::Add sets it.
    if (!m_id)
        throw Error(kErrArgument, "the job '" + Name + "' has not been added to a job server");
    return Access::serverConnection(*m_server);
}

int Job::StepList::Count()
{
    // A job not yet added has no rows and a null m_server, so this returns before locking.
    if (!job.m_id)
        return 0;
    std::lock_guard lock(Access::mutex(*job.m_server));
    return std::stoi(*ScalarParams(job.connection(), "SELECT count(*) FROM pgagent.pga_jobstep WHERE jstjobid = $1",
                                   {std::to_string(job.m_id)}));
}

void Job::StepList::Add(const std::shared_ptr<JobStep>& step)
{
    // Called only for its throw: the lock below would otherwise dereference the null m_server of a
    // job not yet added.
    if (!job.m_id)
        job.connection();
    std::lock_guard lock(Access::mutex(*job.m_server));
    // Count takes the same recursive mutex again, which the recursive lock allows. Steps must
    // arrive as 1, 2, 3 and so on.
    int next = Count() + 1;
    if (step->StepID != next)
        throw unsupported("step " + std::to_string(step->StepID) + " where step " + std::to_string(next) +
                          " comes next");
    // Once a step whose success action is 1 has been added, every further step is refused.
    if (job.m_closed)
        throw unsupported("a step after one that ends the job");
    std::string onError;
    // Failure action 2 becomes jstonerror 'f' and 3 becomes 'i'; any other value is refused.
    switch (step->OnFailAction) {
    case 2: onError = "f"; break;
    case 3: onError = "i"; break;
    default: throw unsupported("on-failure action " + std::to_string(step->OnFailAction));
    }
    if (step->OnSuccessAction != 1 && step->OnSuccessAction != 3)
        throw unsupported("on-success action " + std::to_string(step->OnSuccessAction));
    std::string kind, code, dbname;
    // A CmdExec command is wrapped as a /bin/sh script of kind 'b' with an empty database name.
    // TSQL becomes kind 's' and keeps its database name.
    if (step->SubSystem == "CmdExec") {
        kind = "b";
        code = "#!/bin/sh\n" + step->Command + "\n";
    } else if (step->SubSystem == "TSQL") {
        kind = "s";
        code = step->Command;
        dbname = step->DatabaseName;
    } else {
        throw unsupported("job step subsystem '" + step->SubSystem + "'");
    }
    char number[16];
    // The zero-padded number prefixes the step name, so step 7 named "Load" becomes "007 Load",
    // and names sort in step order up to 999.
    std::snprintf(number, sizeof number, "%03d ", step->StepID);
    ExecParams(job.connection(),
               "INSERT INTO pgagent.pga_jobstep (jstjobid, jstname, jstdesc, jstenabled, jstkind, jstcode, "
               "jstdbname, jstconnstr, jstonerror) VALUES ($1, $2, $3, true, $4, $5, $6, '', $7)",
               {std::to_string(job.m_id), number + step->Name,
                "SubSystem=" + step->SubSystem + "; DatabaseName=" + step->DatabaseName, kind, code, dbname, onError});
    if (step->OnSuccessAction == 1)
        job.m_closed = true;
}

void Job::ScheduleList::Add(const std::shared_ptr<JobSchedule>& schedule)
{
    if (!job.m_id)
        job.connection();
    std::lock_guard lock(Access::mutex(*job.m_server));
    const auto& s = schedule->Schedule;
    // hhmmss splits by division: 143000 gives hh 14, mm 30 and ss 0, while a negative value gives
    // a negative hh that the range check refuses.
    long hh = s.ActiveStartTimeOfDay / 10000, mm = s.ActiveStartTimeOfDay / 100 % 100, ss = s.ActiveStartTimeOfDay % 100;
    if (ss != 0)
        throw unsupported("a start time with seconds");
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59)
        throw Error(kErrArgument, "the start time " + std::to_string(s.ActiveStartTimeOfDay) + " is not a time");
    int weekdays = 0;
    // Type 4 must run every day and leaves weekdays at 0, so the weekday array is all f.
    if (s.FrequencyType == 4) {
        if (s.FrequencyInterval != 1)
            throw unsupported("a daily schedule every " + std::to_string(s.FrequencyInterval) + " days");
    } else if (s.FrequencyType == 8) {
        // No day would mean every day to the agent.
        if (s.FrequencyInterval <= 0 || s.FrequencyInterval > 127)
            throw Error(kErrArgument, "a weekly schedule needs week days (got " +
                                          std::to_string(s.FrequencyInterval) + ")");
        if (s.FrequencyRecurrenceFactor != 1)
            throw unsupported("a weekly schedule every " + std::to_string(s.FrequencyRecurrenceFactor) + " weeks");
        // Bits 1 to 64 become weekday indexes 0 to 6 in boolArray, Sunday first; 127 sets all
        // seven days.
        weekdays = s.FrequencyInterval;
    } else {
        throw unsupported("schedule frequency type " + std::to_string(s.FrequencyType));
    }
    // Each schedule fires at one minute of one hour, since the minute and hour arrays each hold a
    // single t; the month-day and month arrays are all f.
    ExecParams(job.connection(),
               "INSERT INTO pgagent.pga_schedule (jscjobid, jscname, jscdesc, jscenabled, jscstart, jscminutes, "
               "jschours, jscweekdays, jscmonthdays, jscmonths) VALUES ($1, $2, '', true, $3, $4, $5, $6, $7, $8)",
               {std::to_string(job.m_id), schedule->Name, startOfDay(s.ActiveStartDate), boolArray(60, int(mm)),
                boolArray(24, int(hh)), boolArray(7, -1, weekdays), boolArray(32), boolArray(12)});
}

void Job::ApplyToTargetServer(const std::string&)
{
    // connection() runs before the lock because it throws for a job that has not been added, whose
    // m_server is null.
    PGconn* conn = connection();
    std::lock_guard lock(Access::mutex(*m_server));
    // jobchanged is stamped with now(); the target server name passed in is not used.
    ExecParams(conn,
               "UPDATE pgagent.pga_job SET jobenabled = true, jobhostagent = '', jobchanged = now() WHERE jobid = $1",
               {std::to_string(m_id)});
}

} // namespace dmo
