# -*- coding: utf-8 -*-
# Copyright (c) mklinks developers
# SPDX-License-Identifier: MIT

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.plugins.action import ActionBase
from ansible.utils.display import Display
from ansible.utils.vars import merge_hash

display = Display()


class ActionModule(ActionBase):
    """Runs the links module; shows what Ansible would not of its result.

    Ansible hands a task's diff to the output only when the task succeeds: the diff of a failed task (one
    compact before and after, unless every line is reported) is shown here, before the failure. Nor are the warnings of a skipped task shown (the module skips in
    check mode when what it needs is still to be installed or made): they are shown here."""

    def run(self, tmp=None, task_vars=None):
        # Set where ansible-core's own action plugins set them: ActionBase.__init__ resets both.
        self._supports_check_mode = True
        self._supports_async = True
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        wrap_async = self._task.async_val and not self._connection.has_native_async
        result = merge_hash(result, self._execute_module(task_vars=task_vars, wrap_async=wrap_async))
        if not wrap_async:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        if result.get('failed') and result.get('diff') and self._task.diff:
            diffs = result['diff']
            for diff in diffs if isinstance(diffs, list) else [diffs]:
                self._show_diff(task_vars, diff)
        if result.get('skipped'):
            for warning in result.get('warnings', []):
                display.warning(warning)
        return result

    @staticmethod
    def _show_diff(task_vars, diff):
        host = (task_vars or {}).get('inventory_hostname')
        lines = ['--- before: %s: %s' % (host, diff['before_header'])]
        lines += ['-' + line for line in diff['before'].splitlines()]
        lines += ['+++ after: %s: %s' % (host, diff['after_header'])]
        lines += ['+' + line for line in diff['after'].splitlines()]
        display.display('\n'.join(lines))
