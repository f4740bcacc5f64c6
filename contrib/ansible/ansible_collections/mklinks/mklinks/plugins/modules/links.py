#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright (c) mklinks developers
# MIT License (see LICENSE in the mklinks repository)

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
  - C(mklinks-check) is asked first, so the task reports C(changed) exactly when a link was made, replaced or
    removed; a second run over links already in place reports ok.
  - The lines are given to the programs on standard input, never through a shell.
  - Blank lines (empty, or only spaces and tabs) and comment lines (the first character other than a space or tab
    is C(#)) are skipped, in I(instructions) as in an I(src) file.
  - When a line fails, every other line is still handled, and then the task fails. Its C(msg) names each failed
    line's target and reason, the first 20 of them; C(failures) and C(results) hold every failed line with its
    reason and the program's message.
  - A line's reason reads the same in check mode and in a real run, since the real run is foreseen the same way
    first.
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
      - Path of an instruction file on the managed host, one instruction per line (LF or CR LF line ends).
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
      - For I(state=present); ignored otherwise.
    type: bool
    default: false
  backup:
    description:
      - Moves whatever is at a target, unless it already is the link asked for, to C(TARGET.mklinks-backup) (or
        C(.1), C(.2), ...; the first free name), then makes the link (C(mklinks --backup)). That is a real file or
        directory, or an old link, whether or not the line is forced. C(results[].backup) names where it went.
      - Without it, a real file or directory at a target fails its line and stays as it is.
      - For I(state=present); ignored otherwise. I(state=absent) with I(restore) puts the backups back.
    type: bool
    default: false
  force:
    description:
      - Every line counts as forced, as if its third field were C(true) (C(mklinks --force)), so an old link at a
        target is replaced. A real file or directory still stays (see I(backup)).
      - For I(state=present); ignored otherwise.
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
      - C(changes) returns in C(results) only the lines that changed (or would, in check mode) or failed, and
        the programs' C(log) only at verbosity 2 (C(-vv)) and above.
      - C(all) returns every line in C(results) and always the C(log).
    type: str
    choices: [changes, all]
    default: changes
extends_documentation_fragment:
  - action_common_attributes
attributes:
  check_mode:
    support: full
    details:
      - Only C(mklinks-check) runs, together with read-only inspection of the targets (C(lstat), C(readlink),
        C(stat)). The prediction takes the links of earlier lines into account, as the real run would meet them,
        such as a target named twice or a line that links into a directory an earlier line links.
      - A line that cannot succeed whatever earlier tasks do (a real file at the target, a missing source, a link
        elsewhere without force) fails the task in check mode too.
      - When C(mklinks), the I(src) file or the I(chdir) directory is not there yet, the task is skipped with a
        warning, since an earlier task, which check mode does not carry out, may install or make it (a C(git)
        checkout of the dotfiles, say).
      - A line whose target's parent directory does not exist yet, below a directory that does, is counted as
        C(created) and named in a warning, since an earlier task may make the directory (which check mode does
        not do); the real run fails on it unless the directory exists by then.
  diff_mode:
    support: full
    details:
      - For each changed target, what it led to before and after, one line each; the content of a link, C(absent),
        C(file) or C(directory).
      - A backup made or put back is named in the after header.
      - Also when the task fails, the lines that did change (or would) are shown before the failure.
  platform:
    platforms: posix
    details:
      - Linux and macOS hosts. Windows hosts are not covered yet, since Ansible runs PowerShell modules there.
notes:
  - The programs' messages are in the C(results) items of failed lines and, with I(report=all) or C(-vv), in
    C(log).
  - C(results[].verdict) is what C(mklinks-check) said before anything was done, judging every line on the tree as
    it was; C(results[].outcome) is what the run did (or, in check mode, would do).
  - Windows hosts are not covered yet.
requirements:
  - C(mklinks) and C(mklinks-check) on the managed host, and C(mklinks-remove) for I(state=absent).
  - Python 3.9 or later on the managed host.
author:
  - mklinks developers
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
      description: Why the line failed (or would), one text per cause, the same in check mode and in a real run.
      returned: when the outcome is C(failed)
      type: str
      sample: a real file or directory is at the target (or it cannot be examined); it is never replaced
    message:
      description: The log entry of C(mklinks) or C(mklinks-remove) for the line's failure.
      returned: when the outcome is C(failed), in a real run
      type: str
      sample: "Failed parsing instruction /home/me/dotfiles/bashrc,/home/me/.bashrc,false due to target
        /home/me/.bashrc exists - handle manually or set the 'forced' flag (3rd field)"
counts:
  description: How many instructions had each outcome; every outcome of the chosen I(state) is there, also with 0.
  returned: always
  type: dict
  sample: {created: 2, replaced: 1, unchanged: 4, failed: 0}
failures:
  description: The failed instructions, each with its line, target, reason and (in a real run) message.
  returned: always
  type: list
  elements: dict
  sample: [{line: "bashrc,~/.bashrc", target: /home/me/.bashrc, reason: "a real file or directory is at the target
           (or it cannot be examined); it is never replaced", message: "Failed parsing instruction ..."}]
leftovers:
  description: Temporary entries C(.mklinks-<16 hex digits>.tmp) that C(mklinks-check) found beside the targets,
    left behind by an interrupted run. Each one also gives a warning.
  returned: always
  type: list
  elements: str
  sample: [/home/me/.mklinks-0123456789abcdef.tmp]
log:
  description: The log of C(mklinks) or C(mklinks-remove), one entry per item, without colour.
  returned: when one of the two ran, with I(report=all) or at verbosity 2 (C(-vv)) and above
  type: list
  elements: str
  sample: ["10:15:02.118200 Processing: /home/me/dotfiles/vimrc,/home/me/.vimrc,false"]
'''

import errno
import os
import re
import stat

from ansible.module_utils.basic import AnsibleModule


OUTCOMES = {
    'present': ('created', 'replaced', 'unchanged', 'failed'),
    'absent': ('removed', 'restored', 'kept', 'absent', 'failed'),
}

# What mklinks does with a line of each verdict; every other verdict fails.
PLACING = {'ok': 'unchanged', 'missing': 'created', 'replace': 'replaced', 'backup': 'replaced'}

# One text per cause, the same in check mode and in a real run; (without the option, with it).
REASONS = {
    'noparent': ("the target's parent directory is missing or not a directory (parents: true makes a missing one)",
                 "the target's parent directory cannot be made: something other than a directory is in its way"),
    'stale': ("a link to something else is at the target and the line's force field is off (add ,true, or set "
              "force: true or backup: true)", None),
    'conflict': ('a real file or directory is at the target (or it cannot be examined); mklinks never removes '
                 'one (backup: true moves it aside)',
                 'what is at the target cannot be examined'),
    'nosource': ('the source does not exist', None),
    'denied': ("the target's directory does not allow the change", None),
    'invalid': ('the line does not have a source and a target', None),
}
# Which option the second text of a verdict goes with.
REASON_OPTION = {'noparent': 'parents', 'conflict': 'backup'}
# With mklinks-check's detail, which says more than the verdict: the detail, and what follows from it.
WITH_DETAIL = {
    'conflict': '%s; it is never replaced',
}
BACKUP_SUFFIX = '.mklinks-backup'
LAST_BACKUP = 9999
UNFORESEEN = 'mklinks failed where the check foresaw no failure (see message)'

# How many failed lines the task's msg names; the rest are counted.
NAMED_FAILURES = 20
NAMED_DIRECTORIES = 5

COLOUR = re.compile(r'\x1b\[[0-9;]*m')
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


def parse_check(stdout):
    """mklinks-check's rows as (verdict, target, source, detail), and the leftovers it reported.

    The detail (a fourth field, on some rows only) is None where there is none."""
    rows, leftovers = [], []
    for raw in stdout.split('\n'):
        if raw == '':
            continue
        fields = [unescape(f) for f in raw.split('\t')]
        verdict = fields[0]
        if verdict == 'leftover':
            # Once for each target beside it, maybe: each entry is named once.
            if len(fields) > 1 and fields[1] not in leftovers:
                leftovers.append(fields[1])
        elif verdict == 'invalid' or len(fields) < 3:
            rows.append((verdict, None, None, None))
        else:
            rows.append((verdict, fields[1], fields[2], fields[3] if len(fields) > 3 and fields[3] else None))
    return rows, leftovers


def log_entries(stderr):
    """The log's entries as (entry, message): without colour, the message also without the time.

    A line that does not begin with a time continues the entry before it (a path with a line feed)."""
    entries = []
    for line in COLOUR.sub('', stderr).rstrip('\n').split('\n'):
        time = ENTRY.match(line)
        if time:
            entries.append([line, line[time.end():]])
        elif entries:
            entries[-1][0] += '\n' + line
            entries[-1][1] += '\n' + line
    return entries


def log_groups(entries):
    """The messages of each instruction: a group begins at its Processing or parse-error entry."""
    groups = []
    for _, message in entries:
        if message.startswith('Processing: ') or message.startswith('Error parsing line: '):
            groups.append([message])
        elif groups:
            groups[-1].append(message)
    return groups


def failure_of(messages):
    failed = [m for m in messages
              if m.startswith('Failed parsing instruction ') or m.startswith('Error parsing line: ')]
    return '; '.join(failed) if failed else None


def reason_of(verdict, detail=None, options=None):
    if verdict not in REASONS:
        return 'mklinks-check says %s: mklinks would fail on it' % verdict
    if detail:
        return WITH_DETAIL[verdict] % detail if verdict in WITH_DETAIL else '%s: %s' % (REASONS[verdict][0], detail)
    without, with_option = REASONS[verdict]
    return with_option if with_option and (options or {}).get(REASON_OPTION[verdict]) else without


def backup_number(name, entry):
    """The number of a backup name of entry (0 for the name without one), as mklinks gives them; else None."""
    if not name.startswith(entry + BACKUP_SUFFIX):
        return None
    rest = name[len(entry) + len(BACKUP_SUFFIX):]
    if rest == '':
        return 0
    return int(rest[1:]) if re.match(r'\.[1-9][0-9]{0,3}$', rest) else None


def backup_name(target, number):
    return target + BACKUP_SUFFIX + ('.%d' % number if number else '')


def free_backup(target, taken):
    """Where mklinks --backup moves what is at target: the first free name, past those planned already."""
    for number in range(LAST_BACKUP):
        name = backup_name(target, number)
        if name not in taken and not lexists(name):
            return name
    return backup_name(target, LAST_BACKUP)


def latest_backup(target, gone):
    """The backup mklinks-remove --restore puts back: the highest number, else the name without one."""
    directory, entry = os.path.split(target)
    try:
        names = os.listdir(directory)
    except OSError:
        return None
    numbered = [(backup_number(name, entry), name) for name in names]
    numbered = [(n, os.path.join(directory, name)) for n, name in numbered
                if n is not None and os.path.join(directory, name) not in gone]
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
        rows, leftovers = parse_check(out)
        if rc not in (0, 1) or len(rows) != len(lines):
            self.module.fail_json(
                msg='mklinks-check did not judge the %d instruction(s) (exit status %d): %s'
                    % (len(lines), rc, err.strip()),
                rc=rc, stdout=out, stderr=err)
        return rows, leftovers


def executable_file(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def not_there_yet(module, msg, result):
    """The programs, the instruction file or chdir are missing. In check mode that is no failure: a task before
    this one, which check mode does not carry out, may install or make them; the task is skipped with a
    warning."""
    if module.check_mode:
        module.warn(msg + '; check mode predicts nothing here, since an earlier task may still make it')
        module.exit_json(skipped=True, msg=msg, **result)
    module.fail_json(msg=msg, **result)


def find_programs(module, executable, state, result):
    """The programs: mklinks named by executable, or found on PATH, then in ~/.local/bin and /usr/local/bin
    (a PATH of a non-interactive login often lacks both); the others beside it."""
    if executable:
        if not executable_file(executable):
            not_there_yet(module, 'executable %s is not an executable file' % executable, result)
    else:
        path = [d for d in os.environ.get('PATH', '').split(os.pathsep) if d]
        extra = [os.path.expanduser('~/.local/bin'), '/usr/local/bin']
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
    or directories are, 'backup' and 'directories'. In check mode without parents, a line whose parent directory
    is missing but could still be made by an earlier task counts as created; the directories it waits for are
    returned."""
    planned = {}
    backups = set()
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
                        verdict = 'backup' if options['backup'] else 'replace' if item['force'] else 'stale'
                else:
                    rows, _ = runner.check(['%s,%s,%s' % (source, physical, 'true' if item['force'] else 'false')])
                    verdict, detail = rows[0][0], rows[0][3]
        item['outcome'] = PLACING.get(verdict, 'failed')
        if verdict == 'noparent' and check_mode and not options['parents'] and physical is not None:
            directory = awaited_directory(physical)
            if directory is not None:
                item['outcome'] = 'created'
                awaited.append(directory)
        if item['outcome'] == 'failed':
            item['foreseen'] = reason_of(verdict, detail, options)
            continue
        if verdict == 'backup':
            item['backup'] = free_backup(physical, backups)
            backups.add(item['backup'])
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


def outcome_present(item, messages):
    """The line's outcome from its log entries; its backup and the directories made are set on the item."""
    made = [m[len('Creating directory '):] for m in messages if m.startswith('Creating directory ')]
    if made:
        item['directories'] = made
    backing_up = 'Backing up %s to ' % item['target']
    for m in messages:
        if m.startswith(backing_up):
            item['backup'] = m[len(backing_up):]
            return 'replaced'
    if any(m.startswith('Removing symlink at ') for m in messages):
        return 'replaced'
    if any(m.endswith(', nothing to do...') for m in messages):
        return 'unchanged'
    return 'created' if len(messages) == 1 + len(made) else None


def outcome_absent(item, messages, was):
    restoring = ' to %s' % item['target']
    for m in messages:
        if m.startswith('Restoring ') and m.endswith(restoring):
            item['restored'] = m[len('Restoring '):-len(restoring)]
            return 'restored'
    if any(m.startswith('Removing symlink at ') for m in messages):
        return 'removed'
    return 'absent' if was == 'absent' else 'kept'


def carry_out(module, runner, items, before, state, result, lines):
    """Runs mklinks or mklinks-remove over the lines; each item's outcome from its log entries, which come in the
    order of items."""
    program = 'mklinks' if state == 'present' else 'mklinks-remove'
    rc, out, err = runner.run(program, lines)
    entries = log_entries(err)
    log = [entry for entry, _ in entries]
    groups = log_groups(entries)
    if rc not in (0, 1) or len(groups) != len(items):
        module.fail_json(msg='%s exited with status %d and logged %d of %d instruction(s): %s'
                             % (program, rc, len(groups), len(items), err.strip()),
                         rc=rc, stdout=out, stderr=err, log=log, **result)
    seen = {}
    for item, messages, was in zip(items, groups, before):
        was = seen.get(item['target'], was)
        failure = failure_of(messages)
        foreseen = item.pop('foreseen', None) if item['outcome'] == 'failed' else None
        for planned in ('backup', 'directories', 'restored', 'restored_state'):
            item.pop(planned, None)
        if failure:
            item['reason'] = foreseen or UNFORESEEN
            item['outcome'] = 'failed'
            item['message'] = failure
        elif state == 'absent':
            item['outcome'] = outcome_absent(item, messages, was)
        else:
            item['outcome'] = outcome_present(item, messages) or (
                'unchanged' if state_of(item['target']) == was else
                'created' if was == 'absent' else 'replaced')
        if item['outcome'] in ('created', 'replaced'):
            seen[item['target']] = item['source']
        elif item['outcome'] == 'removed':
            seen[item['target']] = 'absent'
        elif item['outcome'] == 'restored':
            seen[item['target']] = 'restored'
    return log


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
        item['changed'] = now != was or outcome in ('created', 'replaced', 'removed', 'restored')
        if item['changed']:
            seen[item['target']] = now
            header = item['target']
            if 'backup' in item:
                header += ' (what was there is now %s)' % item['backup']
            elif 'restored' in item:
                header += ' (put back from %s)' % item['restored']
            diffs.append(dict(before_header=item['target'], after_header=header,
                              before=was + '\n', after=now + '\n'))
    return diffs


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
                not_there_yet(module, 'cannot read %s: %s' % (src, e), result)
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
            restore=dict(type='bool', default=False),
        ),
        mutually_exclusive=[('instructions', 'src')],
        required_one_of=[('instructions', 'src')],
        supports_check_mode=True,
    )
    p = module.params
    state = p['state']
    home = os.path.expanduser('~')
    result = dict(changed=False, results=[], counts=dict((o, 0) for o in OUTCOMES[state]), failures=[],
                  leftovers=[])
    lines, src = read_lines(module, p, home, result)

    chdir = p['chdir'] or (os.path.dirname(src) if src is not None else home)
    if not os.path.isdir(chdir):
        if not lexists(chdir):
            not_there_yet(module, 'chdir %s does not exist' % chdir, result)
        module.fail_json(msg='chdir %s is not a directory' % chdir)

    if not lines:
        module.exit_json(**result)

    options = dict((name, p[name]) for name in ('parents', 'backup', 'force'))
    placing = ['--' + name for name in ('parents', 'backup', 'force') if options[name]]
    runner = Runner(module, find_programs(module, p['executable'], state, result), chdir,
                    {'mklinks': placing, 'mklinks-check': placing if state == 'present' else [],
                     'mklinks-remove': ['--restore'] if p['restore'] else []})
    rows, leftovers = runner.check(lines)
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

    # The prediction also runs before a real run: a failed line's reason is the one check mode gives.
    if state == 'present':
        awaited = predict_present(runner, items, module.check_mode, options)
        if awaited:
            module.warn(awaited_warning(awaited))
    else:
        predict_absent(ordered, p['restore'])
    log = None
    if module.check_mode:
        for item in items:
            if item['outcome'] == 'failed':
                item['reason'] = item['foreseen']
    elif not (state == 'present' and all(item['verdict'] == 'ok' for item in items)):
        log = carry_out(module, runner, ordered, ordered_before, state, result, [item['line'] for item in items])

    diffs = diffs_of(ordered, ordered_before, module.check_mode)
    for item in items:
        for internal in ('force', 'detail', 'foreseen', 'restored_state'):
            item.pop(internal, None)
        result['counts'][item['outcome']] += 1
        if item['outcome'] == 'failed':
            failure = dict(line=item['line'], target=item['target'], reason=item['reason'])
            if 'message' in item:
                failure['message'] = item['message']
            result['failures'].append(failure)

    report_all = p['report'] == 'all'
    result['results'] = [item for item in items if report_all or item['changed'] or item['outcome'] == 'failed']
    result['changed'] = any(item['changed'] for item in items)
    if log is not None and (report_all or module._verbosity >= 2):
        result['log'] = log
    if module._diff:
        result['diff'] = diffs
    if result['failures']:
        module.fail_json(msg=failure_summary(result['failures'], len(items), module.check_mode), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
