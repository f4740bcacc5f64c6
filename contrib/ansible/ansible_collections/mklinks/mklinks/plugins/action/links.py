# -*- coding: utf-8 -*-
# Copyright (c) mklinks developers
# MIT License (see LICENSE in the mklinks repository)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.executor.task_result import TaskResult
from ansible.plugins.action import ActionBase
from ansible.utils.display import Display
from ansible.utils.vars import merge_hash

display = Display()


class ActionModule(ActionBase):
    """Runs the links module; shows what Ansible would not of its result.

    Ansible hands a task's diff to the output only when the task succeeds. Here the diff of a failed
    task is sent the way the task executor sends the diff of each loop item, so the stdout callback
    shows it in its own form before the failure. Nor are the warnings of a skipped task shown (the
    module skips in check mode when what it needs is still to be installed or made): they are shown
    here."""

    _supports_check_mode = True
    _supports_async = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        wrap_async = self._task.async_val and not self._connection.has_native_async
        result = merge_hash(result, self._execute_module(task_vars=task_vars, wrap_async=wrap_async))
        if not wrap_async:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        if result.get('failed') and result.get('diff') and self._task.diff:
            self._show_diff(task_vars, result['diff'])
        if result.get('skipped'):
            for warning in result.get('warnings', []):
                display.warning(warning)
        return result

    def _show_diff(self, task_vars, diff):
        queue = getattr(display, '_final_q', None)
        if queue is None:
            return
        host = (task_vars or {}).get('inventory_hostname')
        shown = TaskResult(host, self._task._uuid, dict(diff=diff, changed=True),
                           task_fields=self._task.dump_attrs())
        queue.send_callback('v2_on_file_diff', shown)
