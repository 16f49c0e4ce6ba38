"""gridmorph-batch: converts many plot files to cube files, each in its own
directory (where its coord file is), and reports every outcome truthfully.

A cube file appears only whole and only as this run's own work: a
conversion writes into an unnamed file of the plot file's directory
(O_TMPFILE, locked) and links it into place as NAME.cube once gridmorph
ended with status 0 and said nothing on standard error.  Nothing that is not
this run's own is removed: a failure keeps an existing NAME.cube, and a
temporary name is removed only when no live run holds its lock.  See
gridmorph-batch(1).

The modules, from the bottom up: shared_facts (what gridmorph and the batch
both hold), messages (names shown escaped, messages, the usage error),
outcomes (one file's end), compression (compressors, their levels, reading
back), directory_files (a plot file's directory), temporary_files,
failure_records, freshness (what a cube was made from), gridmorph_program
(what the batch knows of gridmorph), linux_fallbacks (what the batch does
where the kernel lacks a call), conversion, interruption, local_pool,
report (and the job log), worker_records (the worker's record protocol),
host_checks (each host checked before use), parallel_hosts (GNU parallel),
worker (the worker mode parallel runs on each host), slurm_share,
selection (what a run converts, decided for --check too), check_report
(--check: each file's state, nothing written), command_line (and the one
end of a wrong command line).
"""
