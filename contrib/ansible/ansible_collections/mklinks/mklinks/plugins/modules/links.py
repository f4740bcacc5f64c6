#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) mklinks developers
# SPDX-License-Identifier: MIT (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: links
short_description: Place or take away symbolic links from mklinks instruction lines
version_added: 1.0.0
description:
  - Places the links of a list of C(source,target[,force]) instruction lines with C(mklinks) on the managed host,
    or takes them away again with C(mklinks-remove).
  - Unlike in M(ansible.builtin.file), I(src) is not a link's source here but the file of instruction lines;
    each line names its own source and target.
  - C(mklinks-check) is asked first, and the programs report each line as a row (C(--tsv)), so the task reports
    C(changed) exactly when a link was made, replaced or removed, also when the run failed or was cut short; a
    second run over links already in place reports ok.
  - The lines are given to the programs on standard input, never through a shell.
  - Blank lines (empty, or only spaces and tabs) and comment lines (the first character other than a space or tab
    is C(#)) are skipped, in I(instructions) as in an I(src) file.
  - When a line fails, every other line is still handled, and then the task fails. Its C(msg) names each failed
    line's target and reason, the first 20 of them, and then counts the rest; C(results) then holds only the
    failed lines (every line that changed too with C(-v), every line with I(report=all)).
  - A failed line's reason is the program's own, from its row; in check mode it is what C(mklinks-check)'s
    verdict means, with its detail.
options:
  instructions:
    description:
      - The instruction lines, one C(source,target[,force]) per item, written as in an instruction file; or one
        string holding the lines, as the content of such a file would (a single string is not split at its commas,
        as Ansible would split a string given for a list).
      - The force field (third) is on when it begins with C(t) or ends with C(true), in either case; it lets an
        existing symbolic link at the target be replaced, never a real file or directory.
      - Relative paths are resolved in I(chdir); a C(~) at the start of a field is the home directory of the user
        the task runs as.
      - Exactly one of I(instructions) and I(src) is required.
    type: raw
  src:
    description:
      - Path of an instruction file on the managed host, one instruction per line (LF or CR LF line ends). Not the
        source of a link, as in M(ansible.builtin.file), since each line names its own.
      - A relative path is taken relative to I(chdir) when that is given, else to the home directory.
      - Exactly one of I(instructions) and I(src) is required.
    type: path
  state:
    description:
      - C(present) places the links with C(mklinks).
      - C(absent) takes them away with C(mklinks-remove), which removes a target only when it is a symbolic link
        that leads to the line's source (or holds exactly its path); a real file, a link elsewhere and the source
        itself are kept.
    type: str
    choices: [present, absent]
    default: present
  parents:
    description:
      - Makes a target's missing parent directories first (C(mklinks --parents)); C(results[].directories) names
        them.
      - Without it, a line whose directory is missing fails (in check mode it counts as created, with a warning).
      - For I(state=present); with I(state=absent) an error.
    type: bool
    default: false
  backup:
    description:
      - Moves whatever is at a target, unless it already is the link asked for, to C(TARGET.mklinks-backup) (or
        C(.1), C(.2), ...; numbered above every backup there), then makes the link (C(mklinks --backup)). That is a
        real file or directory, or a link elsewhere, whether or not the line is forced; a link that leads nowhere or
        into the sources' directory is replaced. C(results[].backup) names where it went.
      - Without it, a real file or directory at a target fails its line and stays as it is.
      - For I(state=present); with I(state=absent) an error. I(state=absent) with I(restore) puts the backups
        back.
    type: bool
    default: false
  force:
    description:
      - Every line counts as forced, as if its third field were C(true) (C(mklinks --force)), so an old link at a
        target is replaced. A real file or directory still stays (see I(backup)).
      - For I(state=present); with I(state=absent) an error.
    type: bool
    default: false
  prune:
    description:
      - After the lines, takes away the links that no line names any more in the directories of the targets,
        where they lead into the sources' directory (C(mklinks --prune)); C(pruned) names them. In check mode,
        C(mklinks-check --prune) names them.
      - For I(state=present); with I(state=absent) an error.
    type: bool
    default: false
  relative:
    description:
      - Makes each link's content the source's path relative to the target's directory (C(mklinks --relative)),
        in check mode too (C(mklinks-check --relative)).
      - For I(state=present); with I(state=absent) an error.
    type: bool
    default: false
  restore:
    description:
      - With I(state=absent), once a line's link is gone (or when nothing was at its target), puts the most recent
        backup of the target back (C(mklinks-remove --restore)), that is the highest numbered
        C(TARGET.mklinks-backup.N), else C(TARGET.mklinks-backup). C(results[].restored) names it.
      - Ignored with I(state=present).
    type: bool
    default: false
  executable:
    description:
      - Path of the C(mklinks) program on the managed host. C(mklinks-check) and, for I(state=absent),
        C(mklinks-remove) are looked for in the same directory (or, when that path is a symbolic link, in the
        directory of the file it leads to).
      - By default C(mklinks) is looked for on the C(PATH) of the managed host, then in C(~/.local/bin) and
        C(/usr/local/bin), where the role C(mklinks.mklinks.install) puts it (the C(PATH) of a login by Ansible
        often has neither). When it is in none of them, the task fails and says where it looked.
    type: path
  chdir:
    description:
      - The directory in which relative sources and targets are resolved, as if the programs were started there.
      - By default the directory of I(src) when that is given, else the home directory of the user the task runs
        as.
    type: path
  report:
    description:
      - C(changes) returns in C(results) only the lines that changed (or would, in check mode) or failed; when
        the task fails, only the failed lines, and with C(--diff) one compact diff for the whole task, unless
        at verbosity 1 (C(-v)) and above; the programs' C(log) only at verbosity 2 (C(-vv)) and above.
      - C(all) returns every line in C(results), every changed target's diff, and the programs' C(log).
    type: str
    choices: [changes, all]
    default: changes
extends_documentation_fragment:
  - action_common_attributes
  - action_common_attributes.flow
attributes:
  action:
    support: full
    details:
      - An action plugin of the same name runs the module, and shows a failed task's diff and a skipped task's
        warnings, which Ansible would not.
  check_mode:
    support: full
    details:
      - Only C(mklinks-check) runs, together with read-only inspection of the targets (C(lstat), C(readlink),
        C(stat)). The prediction takes the links of earlier lines into account, as the real run would meet them,
        such as a target named twice or a line that links into a directory an earlier line links.
      - A line that cannot succeed whatever earlier tasks do (a real file at the target, a missing source, a link
        elsewhere without force) fails the task in check mode too.
      - When C(mklinks) is not there yet, or the I(src) file or the I(chdir) directory is not there and nor is its
        own directory, the task is skipped with a warning and returns no counts, since an earlier task, which
        check mode does not carry out, may install or make it (a C(git) checkout of the dotfiles, say). An
        I(src) or I(chdir) missing in a directory that is there fails the task, as in a real run.
      - The backup names are those C(mklinks-check) gives, numbered as C(mklinks) numbers them.
      - A line whose target's parent directory does not exist yet, below a directory that does, is counted as
        C(created) and named in a warning, since an earlier task may make the directory (which check mode does
        not do); the real run fails on it unless the directory exists by then.
  diff_mode:
    support: full
    details:
      - For each changed target, what it led to before and after, one line each; the content of a link, C(absent),
        C(file) or C(directory).
      - A backup made or put back, and the directories I(parents) makes, are named in the after header.
      - When the task fails, one diff for the whole task, naming the first 5 changed targets and counting the
        rest, is shown before the failure (each target's with C(-v) or I(report=all)).
  async:
    support: full
    details:
      - The lines are handled as without it; C(changed) and the results come with the job's result.
  bypass_host_loop:
    support: none
  platform:
    platforms: posix
    details:
      - Linux and macOS hosts. Windows hosts are not covered yet, since Ansible runs PowerShell modules there.
notes:
  - C(results[].verdict) is what C(mklinks-check) said before anything was done, judging every line on the tree as
    it was; C(results[].outcome) is what the run did (or, in check mode, would do).
  - Windows hosts are not covered yet.
requirements:
  - C(mklinks) and C(mklinks-check) on the managed host, and C(mklinks-remove) for I(state=absent).
  - Python 3.9 or later on the managed host.
author:
  - The mklinks developers (@OWNER)
'''

EXAMPLES = r'''
- name: Link the dotfiles of the checked-out repository
  mklinks.mklinks.links:
    chdir: ~/dotfiles
    instructions:
      - vimrc,~/.vimrc
      - gitconfig,~/.gitconfig,true
      - config/nvim,~/.config/nvim

- name: Apply the repository's own instruction file; relative sources are resolved beside it
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt

- name: Make the directories the links go into, and keep whatever is in the way as TARGET.mklinks-backup
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt
    parents: true
    backup: true

- name: Take the same links away again; real files and links elsewhere stay
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt
    state: absent

- name: Take them away and put back what the backups kept
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt
    state: absent
    restore: true

- name: Use programs that are not on PATH
  mklinks.mklinks.links:
    executable: /opt/mklinks/bin/mklinks
    src: /srv/config/links.txt

- name: See what is not in place yet, changing nothing
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt
  check_mode: true
  ignore_errors: true
  register: plan

- name: Show the targets that a run would change or fail on
  ansible.builtin.debug:
    msg: "{{ plan.results | map(attribute='target') | list }}"

- name: Every line in the result, also those already in place, and the log
  mklinks.mklinks.links:
    src: ~/dotfiles/links.txt
    report: all
'''

RETURN = r'''
results:
  description:
    - One item per instruction that changed (or would, in check mode) or failed, in input order; with
      I(report=all) one item per instruction. Blank and comment lines have none.
  returned: always
  type: list
  elements: dict
  contains:
    line:
      description: The instruction line as given.
      type: str
      sample: vimrc,~/.vimrc
    source:
      description: The source as the programs resolved it, an absolute normalised path; null for a line that does
        not parse.
      type: str
      sample: /home/me/dotfiles/vimrc
    target:
      description: The target as the programs resolved it, an absolute normalised path; null for a line that does
        not parse.
      type: str
      sample: /home/me/.vimrc
    verdict:
      description: The verdict of C(mklinks-check) before anything was done (given I(parents), I(backup) and
        I(force)), one of C(ok), C(missing), C(noparent), C(stale), C(replace), C(backup), C(conflict), C(nosource),
        C(denied), C(invalid).
      type: str
      sample: missing
    outcome:
      description:
        - What was done with the line; in check mode, what a run would do.
        - For I(state=present) C(created), C(replaced) (an old link, or with I(backup) whatever was there),
          C(unchanged) or C(failed).
        - For I(state=absent) C(removed), C(restored) (with I(restore), removed or nothing there, and a backup put
          back), C(kept) (a real file, a link elsewhere, or the source itself), C(absent) (nothing at the
          target) or C(failed).
      type: str
      sample: created
    changed:
      description: Whether the target was changed by this line (would be, in check mode).
      type: bool
      sample: true
    backup:
      description: Where what was at the target went, with I(backup).
      returned: when the line moved something aside (would, in check mode)
      type: str
      sample: /home/me/.bashrc.mklinks-backup
    directories:
      description: The directories made for the target with I(parents), from the outermost one in.
      returned: when the line made directories (would, in check mode)
      type: list
      elements: str
      sample: [/home/me/.config, /home/me/.config/nvim]
    restored:
      description: The backup put back at the target, with I(restore).
      returned: when the outcome is C(restored)
      type: str
      sample: /home/me/.bashrc.mklinks-backup
    reason:
      description: Why the line failed, the program's own text from its row; in check mode, what the verdict
        of C(mklinks-check) means, with its detail.
      returned: when the outcome is C(failed)
      type: str
      sample: "refusing to delte actual (non symlink) file /home/me/.bashrc"
counts:
  description: How many instructions had each outcome; every outcome of the chosen I(state) is there, also with 0.
  returned: always
  type: dict
  sample: {created: 2, replaced: 1, unchanged: 4, failed: 0}
pruned:
  description: With I(prune), the links taken away (in check mode, that would be), with what they led to.
  returned: with I(state=present)
  type: list
  elements: dict
  sample: [{link: /home/me/.psqlrc, content: /home/me/dotfiles/psqlrc}]
log:
  description: The log of C(mklinks) or C(mklinks-remove), one entry per item, without colour.
  returned: when one of the two ran, with I(report=all) or at verbosity 2 (C(-vv)) and above
  type: list
  elements: str
  sample: ["10:15:02.118200 Processing: /home/me/dotfiles/vimrc,/home/me/.vimrc,false"]
leftovers:
  description: Temporary entries C(.mklinks-<16 hex digits>.tmp) that C(mklinks-check) found beside the targets,
    left behind by an interrupted run. Each one also gives a warning.
  returned: always
  type: list
  elements: str
  sample: [/home/me/.mklinks-0123456789abcdef.tmp]
'''

import errno
import os
import pwd
import re
import stat

from ansible.module_utils.basic import AnsibleModule


OUTCOMES = {
    'present': ('created', 'replaced', 'unchanged', 'failed'),
    'absent': ('removed', 'restored', 'kept', 'absent', 'failed'),
}

# What each verdict of mklinks-check means for a line: the outcome mklinks would come to, and for one it fails
# on, what is in the way, in the task's words; mklinks-check's detail, where it gives one, follows.
VERDICTS = {
    'ok': ('unchanged', None),
    'missing': ('created', None),
    'replace': ('replaced', None),
    'backup': ('replaced', None),
    'noparent': ('failed', "the target's parent directory is missing or not a directory"),
    'denied': ('failed', "the target's directory does not allow the change"),
    'stale': ('failed', 'a link to something else is at the target, and neither the line nor the task forces it'),
    'conflict': ('failed', 'mklinks does not replace what is at the target'),
    'nosource': ('failed', 'the source does not exist'),
    'invalid': ('failed', 'the line does not parse'),
}
# The rows of mklinks-check that are about no line: a replacement's temporary entry, a link prune would take
# away.
CHECK_EXTRAS = ('leftover', 'prune')

# The outcome of each word of the rows of mklinks --tsv and mklinks-remove --tsv.
ROW_OUTCOMES = {
    'present': {'made': 'created', 'same': 'unchanged', 'replaced': 'replaced', 'backedup': 'replaced',
                'failed': 'failed', 'invalid': 'failed'},
    'absent': {'removed': 'removed', 'restored': 'restored', 'kept': 'kept', 'nothing': 'absent',
               'failed': 'failed', 'invalid': 'failed'},
}
# The rows of mklinks --tsv that come after the lines' and are about no line: a stale link --prune took away.
# Rows past the lines' are not read.
ROW_EXTRAS = {'present': ('pruned',), 'absent': ()}
# The row words that say the line changed its target; a failed line may have too (its target is looked at).
ROW_CHANGES = ('made', 'replaced', 'backedup', 'removed', 'restored')

# How many failed lines the task's msg names, and a failed task's diff, changed targets; the rest are counted.
NAMED_FAILURES = 20
NAMED_DIRECTORIES = 5
NAMED_CHANGES = 5

ENTRY = re.compile(r'^\d\d:\d\d:\d\d\.\d{6} ')
ESCAPES = {'\\': '\\', 't': '\t', 'n': '\n', 'r': '\r'}
HOPS = 40
REMOVED = object()


def instruction_lines(text):
    """The lines of an instruction file as the programs read them: LF or CR LF ends."""
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    return [line[:-1] if line.endswith('\r') else line for line in lines]


def skipped(line):
    rest = line.lstrip(' \t')
    return rest == '' or rest.startswith('#')


def force_of(line):
    fields = line.split(',')
    if len(fields) < 3:
        return False
    word = fields[2].lower()
    return word.startswith('t') or word.endswith('true')


def unescape(field):
    out = []
    i = 0
    while i < len(field):
        c = field[i]
        if c == '\\' and i + 1 < len(field):
            nxt = field[i + 1]
            if nxt in ESCAPES:
                out.append(ESCAPES[nxt])
                i += 2
                continue
            if nxt == 'x' and re.match(r'[0-9A-Fa-f]{2}$', field[i + 2:i + 4]):
                out.append(chr(int(field[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return ''.join(out)


def parse_rows(stdout):
    """The rows of a program's standard output, each a list of its fields, unescaped."""
    return [[unescape(f) for f in raw.split('\t')] for raw in stdout.split('\n') if raw != '']


def parse_check(stdout):
    """mklinks-check's rows as (verdict, target, source, detail); the leftovers it reported; and the links
    prune would take away, as (link, content).

    The detail (a fourth field, on some rows only) is None where there is none."""
    rows, leftovers, pruned = [], [], []
    for fields in parse_rows(stdout):
        verdict = fields[0]
        if verdict == 'leftover':
            # Once for each target beside it, maybe: each entry is named once.
            if len(fields) > 1 and fields[1] not in leftovers:
                leftovers.append(fields[1])
        elif verdict == 'prune':
            if len(fields) > 1:
                pruned.append((fields[1], fields[2] if len(fields) > 2 else None))
        elif verdict == 'invalid' or len(fields) < 3:
            rows.append((verdict, None, None, None))
        else:
            rows.append((verdict, fields[1], fields[2], fields[3] if len(fields) > 3 and fields[3] else None))
    return rows, leftovers, pruned


def log_entries(stderr):
    """The entries of a program's log. A line that does not begin with a time continues the entry before it
    (a path with a line feed)."""
    entries = []
    for line in stderr.rstrip('\n').split('\n'):
        if ENTRY.match(line) or not entries:
            entries.append(line)
        else:
            entries[-1] += '\n' + line
    return [entry for entry in entries if entry]


def last_log_entry(stderr):
    """The last entry of a program's log; None for an empty log."""
    entries = log_entries(stderr)
    return entries[-1] if entries else None


def reason_of(verdict, detail=None):
    """Why a line fails, from mklinks-check's verdict and detail."""
    if verdict not in VERDICTS or VERDICTS[verdict][1] is None:
        return 'mklinks-check says %s%s' % (verdict, ': %s' % detail if detail else '')
    meaning = VERDICTS[verdict][1]
    return '%s: %s' % (meaning, detail) if detail else meaning


# Only check mode's prediction of mklinks-remove --restore reads backup names: mklinks-remove has no dry run
# that would name the backup it puts back.
# A number has no last one: .9999 is followed by .10000.
BACKUP_NAME = re.compile(r'\.mklinks-backup(\.[1-9][0-9]*)?$')


def latest_backup(target, gone):
    """The backup mklinks-remove --restore puts back: the highest number, else the name without one."""
    directory, entry = os.path.split(target)
    try:
        names = os.listdir(directory)
    except OSError:
        return None
    numbered = []
    for name in names:
        match = BACKUP_NAME.match(name, len(entry)) if name.startswith(entry) else None
        path = os.path.join(directory, name)
        if match and match.start() == len(entry) and path not in gone:
            numbered.append((int(match.group(1)[1:]) if match.group(1) else 0, path))
    return max(numbered)[1] if numbered else None


def made_directories(target, first):
    """The directories mklinks --parents makes for target, from the first missing one down to its parent."""
    made = []
    directory = os.path.dirname(target)
    while len(directory) > len(first) and directory != '/':
        made.append(directory)
        directory = os.path.dirname(directory)
    made.append(first)
    return list(reversed(made))


def state_of(path):
    """What the path leads to, for the diff: a link's content, 'absent', 'directory' or 'file'."""
    if path is None:
        return 'absent'
    try:
        st = os.lstat(path)
    except OSError:
        return 'absent'
    if stat.S_ISLNK(st.st_mode):
        try:
            return os.readlink(path)
        except OSError:
            return 'link'
    return 'directory' if stat.S_ISDIR(st.st_mode) else 'file'


def resolve(path, planned, last):
    """Where an absolute path leads once the links in `planned` are made (or, for REMOVED, taken away).

    The parents are followed through real and planned links; the last component through planned links only
    (last='planned'), through every link (last='all') or not at all (last='keep'). Returns the physical path
    and whether a planned entry was met; the path is None after a link loop or a removed entry on the way.
    """
    todo = [p for p in path.split('/') if p]
    cur = '/'
    met = False
    hops = 0
    while todo:
        name = todo.pop(0)
        if name == '.':
            continue
        if name == '..':
            cur = os.path.dirname(cur)
            continue
        nxt = os.path.join(cur, name)
        final = not todo
        content = None
        if nxt in planned:
            if not final or last != 'keep':
                met = True
                content = planned[nxt]
                if content is REMOVED:
                    return None, met
        elif not final or last == 'all':
            try:
                content = os.readlink(nxt)
            except OSError:
                content = None
        if content is None:
            cur = nxt
            continue
        hops += 1
        if hops > HOPS:
            return None, met
        if content.startswith('/'):
            cur = '/'
        todo = [p for p in content.split('/') if p] + todo
    return cur, met


def same_object(a, b):
    try:
        sa, sb = os.stat(a), os.stat(b)
    except (OSError, TypeError):
        return False
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def lexists(path):
    try:
        os.lstat(path)
        return True
    except OSError:
        return False


def awaited_directory(target):
    """The missing parent directory of a target, when a directory is what its nearest existing ancestor is.

    Such a line may still succeed: an earlier task can make the directory. None when something other than a
    directory is in the way, which no later directory can mend."""
    parent = os.path.dirname(target)
    ancestor = parent
    while not lexists(ancestor):
        if ancestor == '/':
            return None
        ancestor = os.path.dirname(ancestor)
    return parent if ancestor != parent and os.path.isdir(ancestor) else None


class Runner:
    def __init__(self, module, programs, chdir, options):
        self.module = module
        self.programs = programs
        self.chdir = chdir
        self.options = options

    def run(self, name, lines):
        """Runs a program over the lines on its standard input, with the options it takes leading."""
        return self.module.run_command(
            [self.programs[name]] + self.options.get(name, []), data='\n'.join(lines), cwd=self.chdir,
            environ_update={'NO_COLOR': '1'}, expand_user_and_vars=False)

    def check(self, lines):
        rc, out, err = self.run('mklinks-check', lines)
        rows, leftovers, pruned = parse_check(out)
        if rc not in (0, 1) or len(rows) != len(lines):
            self.module.fail_json(
                msg='mklinks-check did not judge the %d instruction(s) (exit status %d): %s'
                    % (len(lines), rc, last_log_entry(err)),
                rc=rc)
        return rows, leftovers, pruned


def executable_file(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def not_there_yet(module, msg, result):
    """The programs, the instruction file or chdir are missing. In check mode that is no failure: a task before
    this one, which check mode does not carry out, may install or make them; the task is skipped with a
    warning."""
    if module.check_mode:
        module.warn(msg + '; check mode predicts nothing here, since an earlier task may still make it')
        module.exit_json(skipped=True, msg=msg, changed=False)
    module.fail_json(msg=msg, **result)


def find_programs(module, executable, state, home, result):
    """The programs: mklinks named by executable, or found on PATH, then in ~/.local/bin and /usr/local/bin
    (a PATH of a non-interactive login often lacks both); the others beside it."""
    if executable:
        if not executable_file(executable):
            not_there_yet(module, 'executable %s is not an executable file' % executable, result)
    else:
        path = [d for d in os.environ.get('PATH', '').split(os.pathsep) if d]
        extra = [os.path.join(home, '.local', 'bin'), '/usr/local/bin']
        for place in path + extra:
            if executable_file(os.path.join(place, 'mklinks')):
                executable = os.path.join(place, 'mklinks')
                break
        else:
            not_there_yet(module, 'mklinks was not found on the PATH (%s), nor in %s: install it on the host (the '
                                  'role mklinks.mklinks.install does) or name it with executable'
                                  % (os.pathsep.join(path) or 'empty', ' or '.join(extra)), result)
    wanted = ['mklinks-check', 'mklinks' if state == 'present' else 'mklinks-remove']
    programs = {'mklinks': executable}
    places = [os.path.dirname(executable), os.path.dirname(os.path.realpath(executable))]
    for name in wanted:
        for place in places:
            candidate = os.path.join(place, name)
            if executable_file(candidate):
                programs[name] = candidate
                break
        else:
            module.fail_json(msg='%s was not found beside %s' % (name, executable))
    return programs


def predict_present(runner, items, check_mode, options):
    """What mklinks would do with each line, from the verdicts and the links earlier lines make.

    Sets each item's 'outcome', for a line foreseen to fail 'foreseen' (its reason), and where a backup is made
    or directories are, 'backup' (the name mklinks-check gives) and 'directories'. In check mode without parents, a line whose parent directory
    is missing but could still be made by an earlier task counts as created; the directories it waits for are
    returned."""
    planned = {}
    made = set()
    awaited = []
    for item in items:
        verdict, detail = item['verdict'], item['detail']
        physical = None
        if verdict != 'invalid':
            source, met_source = resolve(item['source'], planned, 'planned')
            physical, met_target = resolve(item['target'], planned, 'keep')
            if planned and source is not None and physical is not None and (
                    met_source or met_target or physical in planned):
                detail = None
                if physical in planned:
                    # The target will be the link an earlier line made.
                    if not lexists(source):
                        verdict = 'nosource'
                    elif same_object(resolve(physical, planned, 'all')[0], resolve(source, planned, 'all')[0]):
                        verdict = 'ok'
                    else:
                        # An earlier line's link leads into the sources' directory: backup replaces it too.
                        verdict = 'replace' if options['backup'] or item['force'] else 'stale'
                else:
                    rows = runner.check(['%s,%s,%s' % (source, physical, 'true' if item['force'] else 'false')])[0]
                    verdict, detail = rows[0][0], rows[0][3]
        item['outcome'] = VERDICTS.get(verdict, ('failed',))[0]
        if verdict == 'noparent' and check_mode and not options['parents'] and physical is not None:
            directory = awaited_directory(physical)
            if directory is not None:
                item['outcome'] = 'created'
                awaited.append(directory)
        if item['outcome'] == 'failed':
            item['foreseen'] = reason_of(verdict, detail)
            continue
        if verdict == 'backup':
            if detail:
                item['backup'] = detail
        elif verdict == 'missing' and detail and detail.startswith('makes '):
            # An earlier line may make them first.
            directories = [d for d in made_directories(physical, detail[len('makes '):]) if d not in made]
            made.update(directories)
            if directories:
                item['directories'] = directories
        if item['outcome'] != 'unchanged' and physical is not None:
            planned[physical] = item['source']
    return awaited


def removal_allowed(path):
    parent = os.path.dirname(path)
    if not os.access(parent, os.W_OK | os.X_OK):
        return False
    try:
        pst, lst = os.stat(parent), os.lstat(path)
    except OSError:
        return False
    uid = os.geteuid()
    return not (pst.st_mode & stat.S_ISVTX) or uid in (0, pst.st_uid, lst.st_uid)


def predict_absent(items, restore):
    """What mklinks-remove would do with each line, from read-only inspection; sets 'outcome' and 'foreseen', and
    with restore, 'restored' (the backup put back) and 'restored_state' (what it is)."""
    planned = {}
    restored = {}
    put_back = set()
    for item in items:
        if item['verdict'] == 'invalid':
            item['outcome'] = 'failed'
            item['foreseen'] = reason_of('invalid')
            continue
        target, _ = resolve(item['target'], planned, 'keep')
        source, _ = resolve(item['source'], planned, 'keep')
        # A backup an earlier line put back is what is at the target now.
        there = restored.get(target, target)
        if target is None or target in planned or not lexists(there):
            item['outcome'] = 'absent'
        elif target == source or not stat.S_ISLNK(os.lstat(there).st_mode):
            item['outcome'] = 'kept'
        else:
            try:
                content = os.readlink(there)
            except OSError:
                content = None
            leads = content == item['source'] or (
                source is not None and there == target
                and same_object(resolve(target, planned, 'all')[0], resolve(source, planned, 'all')[0]))
            if not leads:
                item['outcome'] = 'kept'
            elif not removal_allowed(there):
                item['outcome'] = 'failed'
                item['foreseen'] = reason_of('denied')
            else:
                item['outcome'] = 'removed'
                planned[target] = REMOVED
                restored.pop(target, None)
        if restore and target is not None and item['outcome'] in ('removed', 'absent'):
            backup = latest_backup(target, put_back)
            if backup is not None:
                item['outcome'] = 'restored'
                item['restored'] = backup
                item['restored_state'] = state_of(backup)
                put_back.add(backup)
                restored[target] = backup
                planned.pop(target, None)


def carry_out(runner, items, state, lines):
    """Runs mklinks or mklinks-remove over the lines; each item's outcome from its row, the rows coming in the
    order of items. Answers the log's entries, and the last one when the program ended before it had told every
    line (else None)."""
    program = 'mklinks' if state == 'present' else 'mklinks-remove'
    rc, out, err = runner.run(program, lines)
    rows = parse_rows(out)
    outcomes = ROW_OUTCOMES[state]
    cut_short = rc not in (0, 1) or len(rows) < len(items)
    for item, row in zip(items, rows + [None] * (len(items) - len(rows))):
        foreseen = item.pop('foreseen', None)
        # What the foreseen backup was before the run, kept where that backup is the one put back: a line
        # whose target a later-taken line changes again shows it as its after.
        foreseen_restore = (item.get('restored'), item.get('restored_state'))
        for planned in ('backup', 'restored', 'restored_state'):
            item.pop(planned, None)
        word = row[0] if row else None
        detail = row[2] if row and len(row) > 2 else None
        if word not in outcomes:
            # Not told: the program ended first, or wrote what the module does not know. Whether the line
            # changed its target is seen in what is there now (diffs_of).
            item['outcome'] = 'failed'
            item['untold'] = True
            item['reason'] = ('%s ended (exit status %d) before it told this line' % (program, rc) if row is None
                              else '%s wrote a row this module does not know: %s' % (program, '\t'.join(row)))
            continue
        item['outcome'] = outcomes[word]
        if word in ROW_CHANGES:
            item['changed'] = True
        if word == 'backedup' and detail:
            item['backup'] = detail
        elif word == 'restored' and detail:
            item['restored'] = detail
            if foreseen_restore[0] == detail and foreseen_restore[1] is not None:
                item['restored_state'] = foreseen_restore[1]
        elif item['outcome'] == 'failed':
            # Whether it changed its target nonetheless is seen in what is there now (diffs_of).
            item['reason'] = detail or foreseen
        if 'directories' in item and (item['outcome'] not in ('created', 'replaced')
                                      or not all(os.path.isdir(d) for d in item['directories'])):
            del item['directories']
    if not cut_short:
        return log_entries(err), None
    told = min(len(rows), len(items))
    return log_entries(err), '%s ended (exit status %d) having told %d of %d instruction(s); its last log entry: %s' % (
        program, rc, told, len(items), last_log_entry(err) or 'none')


def diffs_of(items, before, check_mode):
    """Sets each item's 'changed'; what each changed target led to before its line and after it, following
    earlier lines of the same run. A backup made or put back is named in the after header."""
    diffs = []
    seen = {}
    for index, (item, was) in enumerate(zip(items, before)):
        was = seen.get(item['target'], was)
        outcome = item['outcome']
        last = all(other['target'] != item['target'] for other in items[index + 1:])
        if outcome in ('created', 'replaced'):
            now = item['source']
        elif outcome == 'removed':
            now = 'absent'
        elif outcome == 'restored':
            now = item.pop('restored_state', None) or (state_of(item['target']) if last else 'restored')
        elif outcome == 'failed' and not check_mode and item['target'] is not None and last:
            # A failed line can still have changed its target: the new link in place, the old one not removed.
            now = state_of(item['target'])
        else:
            now = was
        item['changed'] = (item.get('changed') or now != was
                           or outcome in ('created', 'replaced', 'removed', 'restored'))
        if item['changed']:
            seen[item['target']] = now
            header = item['target']
            if 'backup' in item:
                header += ' (what was there is now %s)' % item['backup']
            elif 'restored' in item:
                header += ' (put back from %s)' % item['restored']
            if 'directories' in item:
                header += ' (directories made: %s)' % ', '.join(item['directories'])
            diffs.append(dict(before_header=item['target'], after_header=header,
                              before=was + '\n', after=now + '\n'))
    return diffs


def compact_diff(diffs):
    """The diff of a failed task: one before and after for the whole task, naming the first changed targets
    and counting the rest."""
    def side(key):
        named = ['%s: %s' % (d['before_header'], d[key]) for d in diffs[:NAMED_CHANGES]]
        if len(diffs) > NAMED_CHANGES:
            named.append('... and %d more target(s)\n' % (len(diffs) - NAMED_CHANGES))
        return ''.join(named)
    header = '%d changed target(s)%s' % (len(diffs), '' if len(diffs) <= NAMED_CHANGES else
                                          ' (report: all, or -v, lists each)')
    return dict(before_header=header, after_header=header, before=side('before'), after=side('after'))


def awaited_warning(awaited):
    directories = []
    for directory in awaited:
        if directory not in directories:
            directories.append(directory)
    named = ', '.join(directories[:NAMED_DIRECTORIES])
    if len(directories) > NAMED_DIRECTORIES:
        named += ' and %d more' % (len(directories) - NAMED_DIRECTORIES)
    return ('%d link(s) go into directories that do not exist yet (%s): counted as created, which they are '
            'only if the directories exist by then, made by an earlier task (or set parents: true)'
            % (len(awaited), named))


def failure_summary(failures, total, check_mode):
    named = ['%s: %s' % (f['target'] if f['target'] is not None else f['line'], f['reason'])
             for f in failures[:NAMED_FAILURES]]
    if len(failures) > NAMED_FAILURES:
        named.append('and %d more' % (len(failures) - NAMED_FAILURES))
    return '%d of %d instruction(s) %s: %s' % (
        len(failures), total, 'would fail' if check_mode else 'failed', '; '.join(named))


def missing_path(module, what, path, result):
    """src or chdir is not there. In check mode, where its parent directory is not there either, a task before
    this one, which check mode does not carry out, may still make both (a checkout of the dotfiles): the task is
    skipped with a warning. Otherwise, as in a real run, the task fails."""
    msg = '%s %s does not exist' % (what, path)
    if module.check_mode and not lexists(os.path.dirname(path.rstrip('/')) or '/'):
        module.warn(msg + ', nor its directory; check mode predicts nothing here, since an earlier task may '
                          'still make them')
        module.exit_json(skipped=True, msg=msg, changed=False)
    # No line was judged: no counts that could read as nothing to do.
    module.fail_json(msg=msg)


def read_lines(module, p, home, result):
    """The instruction lines of src or instructions, and src as an absolute path (or None)."""
    src = p['src']
    if src is not None:
        src = os.path.join(p['chdir'] or home, src)
        try:
            with open(src, 'rb') as f:
                given = instruction_lines(f.read().decode('utf-8', 'surrogateescape'))
        except OSError as e:
            if e.errno == errno.ENOENT:
                missing_path(module, 'src', src, result)
            module.fail_json(msg='cannot read %s: %s' % (src, e))
    elif isinstance(p['instructions'], str):
        given = instruction_lines(p['instructions'])
    elif isinstance(p['instructions'], list):
        given = []
        for number, line in enumerate(p['instructions'], 1):
            if isinstance(line, (dict, list)) or line is None:
                module.fail_json(msg='instruction %d is not a line of text' % number)
            line = str(line)
            if '\n' in line:
                module.fail_json(msg='instruction %d holds a line break; give one line per item' % number)
            given.append(line[:-1] if line.endswith('\r') else line)
    else:
        module.fail_json(msg='instructions must be a list of lines or a string of lines')
    if any('\0' in line for line in given):
        module.fail_json(msg='an instruction holds a NUL character')
    return [line for line in given if not skipped(line)], src


def main():
    module = AnsibleModule(
        argument_spec=dict(
            instructions=dict(type='raw'),
            src=dict(type='path'),
            state=dict(type='str', default='present', choices=['present', 'absent']),
            executable=dict(type='path'),
            chdir=dict(type='path'),
            report=dict(type='str', default='changes', choices=['changes', 'all']),
            parents=dict(type='bool', default=False),
            backup=dict(type='bool', default=False),
            force=dict(type='bool', default=False),
            prune=dict(type='bool', default=False),
            relative=dict(type='bool', default=False),
            restore=dict(type='bool', default=False),
        ),
        mutually_exclusive=[('instructions', 'src')],
        required_one_of=[('instructions', 'src')],
        supports_check_mode=True,
    )
    p = module.params
    state = p['state']
    placing_options = ('parents', 'backup', 'force', 'prune', 'relative')
    if state == 'absent':
        given = [name for name in placing_options if p[name]]
        if given:
            module.fail_json(msg='%s: only with state=present; state=absent takes away the lines\' links '
                                 '(restore puts the backups back)' % ', '.join(given))
    home = os.environ.get('HOME') or pwd.getpwuid(os.geteuid()).pw_dir
    result = dict(changed=False, results=[], counts=dict((o, 0) for o in OUTCOMES[state]), leftovers=[])
    if state == 'present':
        result['pruned'] = []
    lines, src = read_lines(module, p, home, result)

    chdir = p['chdir'] or (os.path.dirname(src) if src is not None else home)
    if not os.path.isdir(chdir):
        if not lexists(chdir):
            missing_path(module, 'chdir', chdir, result)
        module.fail_json(msg='chdir %s is not a directory' % chdir)

    if not lines:
        module.exit_json(**result)

    options = dict((name, p[name]) for name in placing_options)
    placing = ['--' + name for name in placing_options if options[name]]
    runner = Runner(module, find_programs(module, p['executable'], state, home, result), chdir,
                    {'mklinks': placing + ['--tsv'], 'mklinks-check': placing if state == 'present' else [],
                     'mklinks-remove': (['--restore'] if p['restore'] else []) + ['--tsv']})
    rows, leftovers, pruned = runner.check(lines)
    result['leftovers'] = leftovers
    for path in leftovers:
        module.warn('%s is a temporary entry left by an interrupted mklinks run: move it back to the target '
                    'it belongs to, or delete it' % path)

    items = [dict(line=line, source=row[2], target=row[1], verdict=row[0], detail=row[3],
                  force=force_of(line) or options['force'])
             for line, row in zip(lines, rows)]
    before = [state_of(item['target']) for item in items]
    # mklinks-remove --restore takes the lines last first: they are foreseen, matched to its log and diffed in
    # that order.
    ordered, ordered_before = items, before
    if state == 'absent' and p['restore']:
        ordered, ordered_before = items[::-1], before[::-1]

    if state == 'present':
        awaited = predict_present(runner, items, module.check_mode, options)
        if awaited:
            module.warn(awaited_warning(awaited))
    else:
        predict_absent(ordered, p['restore'])
    cut_short = log = None
    if module.check_mode:
        for item in items:
            if item['outcome'] == 'failed':
                item['reason'] = item['foreseen']
    elif not (state == 'present' and not pruned and all(item['verdict'] == 'ok' for item in items)):
        log, cut_short = carry_out(runner, ordered, state, [item['line'] for item in items])

    diffs = diffs_of(ordered, ordered_before, module.check_mode)
    for item in items:
        for internal in ('force', 'detail', 'foreseen', 'restored_state'):
            item.pop(internal, None)
        result['counts'][item['outcome']] += 1
    if pruned:
        # What prune takes away (in a real run: what it took away), beside the lines' own targets.
        result['pruned'] = [dict(link=link, content=content) for link, content in pruned
                            if module.check_mode or not lexists(link)]
    failed = [item for item in items if item['outcome'] == 'failed']
    # Of the lines a cut-short run did not tell, those that changed nothing are only counted.
    listed_failures = [item for item in failed if item['changed'] or not item.get('untold')]
    told_failures = [item for item in failed if not item.get('untold')]
    for item in failed:
        item.pop('untold', None)

    verbose = p['report'] == 'all' or module._verbosity >= 1
    if p['report'] == 'all':
        result['results'] = items
    elif failed and not verbose:
        result['results'] = listed_failures
    else:
        result['results'] = [item for item in items if item['changed'] or item['outcome'] == 'failed']
    result['changed'] = any(item['changed'] for item in items) or bool(result.get('pruned'))
    if log is not None and (p['report'] == 'all' or module._verbosity >= 2):
        result['log'] = log
    if module._diff:
        result['diff'] = compact_diff(diffs) if failed and not verbose and diffs else diffs
    if failed or cut_short:
        parts = [failure_summary(told_failures, len(items), module.check_mode)] if told_failures else []
        module.fail_json(msg='; '.join(parts + ([cut_short] if cut_short else [])), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
