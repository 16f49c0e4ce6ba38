"""A Slurm array task's share of the listed files: the n-th name belongs to
the task at place n mod the task count, told by the array's variables; and
the task's conversions at once and job log name."""

import os

from .messages import fail_usage


def array_share(names, environ=None):
    """Inside a Slurm array task (by ENVIRON, the process's environment by
    default), (the task's share, conversions at once, log name): the n-th
    name belongs to the task at place n mod the task count.  None outside an
    array task; exits with status 2 when the place cannot be told."""
    environ = os.environ if environ is None else environ
    if not environ.get("SLURM_ARRAY_TASK_ID"):
        return None
    try:
        task_id = int(environ["SLURM_ARRAY_TASK_ID"])
        tasks = int(environ.get("SLURM_ARRAY_TASK_COUNT", "1"))
        step = int(environ.get("SLURM_ARRAY_TASK_STEP", "1"))
        first = int(environ.get("SLURM_ARRAY_TASK_MIN", task_id))
        last = int(environ.get("SLURM_ARRAY_TASK_MAX", first + (tasks - 1) * step))
        places = int(environ.get("SLURM_CPUS_PER_TASK", "1"))
    except ValueError as error:
        fail_usage(f"cannot read the Slurm array variables: {error}")
    offset = task_id - first
    # Only evenly spaced indices (--array=0-7, --array=0-14:2) tell a task its
    # place; with others (--array=1,3,9) some files would go to no task.
    if tasks < 1 or step < 1 or last - first != (tasks - 1) * step or offset % step:
        fail_usage(f"cannot tell this task's share (array task {task_id} of {tasks}, indices {first} to {last});"
                   " use evenly spaced indices, such as --array=0-7")
    place = offset // step
    log = f"gridmorph-batch.{environ.get('SLURM_ARRAY_JOB_ID', 'job')}_{task_id}.log"
    return names[place::tasks], places, log
