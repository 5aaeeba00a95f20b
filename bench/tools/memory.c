/* The memory of a process, and of the processes it started. */
#include "benchtool.h"

#include <tlhelp32.h>
#include <psapi.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* The memory of a process as the system accounts it: the working set
 * (resident pages), the private bytes (pages no other process can share)
 * and the page-file usage. Wine leaves the private bytes at 0 and fills the
 * page-file usage with the process's resident anonymous memory (RssAnon
 * plus swap), which is the nearest thing it has, so both are printed and
 * the reader picks. */
static int print_proc_mem(DWORD pid, DWORD parent, const wchar_t *exe,
                          unsigned long long *sums)
{
    PROCESS_MEMORY_COUNTERS_EX pmc;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == NULL)
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == NULL)
        return fail("proc-mem: OpenProcess(%lu) failed, error %lu", pid, GetLastError());
    memset(&pmc, 0, sizeof pmc);
    pmc.cb = sizeof pmc;
    if (!K32GetProcessMemoryInfo(process, (PROCESS_MEMORY_COUNTERS *)&pmc, sizeof pmc)) {
        DWORD err = GetLastError();
        CloseHandle(process);
        return fail("proc-mem: GetProcessMemoryInfo(%lu) failed, error %lu", pid, err);
    }
    CloseHandle(process);
    out("pid=%lu parent=%lu ws=%llu peak_ws=%llu private=%llu pagefile=%llu exe=%ls\n", pid,
        parent, (unsigned long long)pmc.WorkingSetSize,
        (unsigned long long)pmc.PeakWorkingSetSize, (unsigned long long)pmc.PrivateUsage,
        (unsigned long long)pmc.PagefileUsage, exe);
    sums[0] += pmc.WorkingSetSize;
    sums[1] += pmc.PrivateUsage;
    sums[2] += pmc.PagefileUsage;
    return 0;
}

/* One line per process, then the sum. With --tree the process's children,
 * their children and so on are counted too, since a program that drives a
 * helper process per icon costs its helpers as well. */
int cmd_proc_mem(int argc, wchar_t **argv)
{
    long long pid;
    int tree = argc == 2 && wcscmp(argv[1], L"--tree") == 0;
    HANDLE snapshot;
    PROCESSENTRY32W entry;
    PROCESSENTRY32W *all = NULL;
    size_t n = 0, cap = 0, i, j;
    DWORD *chosen = NULL;
    size_t nchosen = 0;
    unsigned long long sums[3] = {0, 0, 0};
    int rc = 0;
    if ((argc != 1 && !tree) || !parse_num(argv[0], &pid) || pid <= 0)
        return fail("proc-mem: expected <pid> [--tree]");
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return fail("proc-mem: CreateToolhelp32Snapshot failed, error %lu", GetLastError());
    memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (Process32FirstW(snapshot, &entry)) {
        do {
            if (n == cap) {
                PROCESSENTRY32W *grown;
                cap = cap ? cap * 2 : 64;
                grown = (PROCESSENTRY32W *)realloc(all, cap * sizeof *all);
                if (grown == NULL) {
                    free(all);
                    CloseHandle(snapshot);
                    return fail("proc-mem: out of memory");
                }
                all = grown;
            }
            all[n++] = entry;
            entry.dwSize = sizeof entry;
        } while (Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    chosen = (DWORD *)calloc(n + 1, sizeof *chosen);
    if (chosen == NULL) {
        free(all);
        return fail("proc-mem: out of memory");
    }
    for (i = 0; i < n; i++)
        if (all[i].th32ProcessID == (DWORD)pid)
            chosen[nchosen++] = (DWORD)pid;
    if (nchosen == 0) {
        free(all);
        free(chosen);
        return fail("proc-mem: no process %lld", pid);
    }
    /* Breadth first over the parent links; each pass adds the children of
     * the processes found so far, and a process is taken once. */
    for (j = 0; tree && j < nchosen; j++)
        for (i = 0; i < n; i++) {
            size_t k;
            int dup = 0;
            if (all[i].th32ParentProcessID != chosen[j] || all[i].th32ProcessID == chosen[j])
                continue;
            for (k = 0; k < nchosen; k++)
                dup |= chosen[k] == all[i].th32ProcessID;
            if (!dup && nchosen < n)
                chosen[nchosen++] = all[i].th32ProcessID;
        }
    for (j = 0; j < nchosen && rc == 0; j++)
        for (i = 0; i < n; i++)
            if (all[i].th32ProcessID == chosen[j]) {
                rc = print_proc_mem(chosen[j], all[i].th32ParentProcessID, all[i].szExeFile, sums);
                break;
            }
    if (rc == 0)
        out("total processes=%lu ws=%llu private=%llu pagefile=%llu\n", (unsigned long)nchosen,
            sums[0], sums[1], sums[2]);
    free(all);
    free(chosen);
    return rc;
}

