#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's note check against made-up monitors: what it must call whole, cut, missing or
excused, and what it must leave alone."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_notes  # noqa: E402


class Sound:
    """What the monitor held: (start, end, key, with an attack of its own, cents) spans."""

    def __init__(self, spans):
        self.spans = spans

    def ears(self):
        notes = [soak_notes.Note(a, key, cents, b - a)
                 for a, b, key, attack, cents in self.spans if attack]
        return soak_notes.Ears(notes, self.probe)

    def probe(self, t):
        for a, b, key, _, cents in self.spans:
            if a <= t < b:
                return soak_notes.Note(t, key, cents, b - t)
        return soak_notes.Note(t, -1, 0.0, 0.0)


def check(spans, actions, faults=(), close_after=30):
    checker = soak_notes.Checker(Sound(spans).ears(), soak_notes.Faults(list(faults)))
    actions = list(actions) + [(actions[-1][0] + close_after, "close", None)]
    checker.closed_at = actions[-1][0]
    checker.replay(actions)
    return checker


def verdicts(checker):
    return [e.verdict for e in checker.expected]


def note(start, key, seconds=1.0, attack=True, cents=0.0):
    return (start, start + seconds, key, attack, cents)


class KeyClick(unittest.TestCase):
    def test_one_click_against_what_was_heard(self):
        restart = (10.3, 10.8, "restart")
        stop = (9.85, 10.05, "stop-200ms")
        cases = [
            ("heard whole", [note(10.05, 5)], [], "whole"),
            ("cut short", [note(10.05, 5, 0.5)], [], "cut"),
            ("not heard", [], [], "missing"),
            ("another key", [note(10.05, 6)], [], "missing"),
            ("no attack of its own, but sounding", [note(10.05, 5, attack=False)], [], "whole"),
            ("out of tune", [note(10.05, 5, cents=40)], [], "cut"),
            ("lost while the server was killed", [], [restart], "excused"),
            ("cut while the server was killed", [note(10.05, 5, 0.3)], [restart], "excused"),
            ("late after the server stopped", [note(10.5, 5)], [stop], "whole"),
            ("broken by a server stopped mid-note", [note(10.05, 5, 0.1), note(10.32, 5, 0.95)],
             [(10.12, 10.32, "stop-200ms")], "whole"),
            ("as broken with no fault", [note(10.05, 5, 0.1), note(10.32, 5, 0.95)], [], "cut"),
            ("as late without a fault", [note(10.9, 5)], [], "missing"),
        ]
        for name, spans, faults, expected in cases:
            with self.subTest(name):
                self.assertEqual(verdicts(check(spans, [(10.0, "key", 5)], faults)), [expected])

    def test_a_failure_names_the_action_and_when(self):
        checker = check([], [(5.0, "key", 5), (12.0, "key", 7)])
        summary, failed, _ = checker.report(origin=2.0)
        self.assertIn("notes expected 2, heard whole 0, cut 0, missing 2, excused 0", summary)
        self.assertEqual(len(failed), 2)
        self.assertIn("key 5 at 3.0 s", failed[0])
        self.assertIn("key 7 at 10.0 s", failed[1])

    def test_right_of_the_keys_any_key_will_do(self):
        self.assertEqual(verdicts(check([note(10.05, 9)], [(10.0, "key", None)])), ["whole"])


class QuizAndListenAgain(unittest.TestCase):
    def test_listen_again_expects_the_keys_the_quiz_played(self):
        quiz = [note(10.05, 3), note(11.05, 7)]
        cases = [
            ("the same keys", [note(14.05, 3), note(15.05, 7)], ["whole"] * 4),
            ("one key changed", [note(14.05, 3), note(15.05, 9)], ["whole"] * 3 + ["missing"]),
            ("back to back, no gap", [note(14.05, 3), note(15.05, 7, attack=False)],
             ["whole"] * 4),
        ]
        for name, again, expected in cases:
            with self.subTest(name):
                checker = check(quiz + again, [(10.0, "start", "2"), (14.0, "again", None)])
                self.assertEqual(verdicts(checker), expected)

    def test_notes_still_to_come_when_the_window_closes_are_not_expected(self):
        # Closed 1.5 s after a quiz of 3: the second note sounds until the close, the third
        # never comes.
        spans = [note(10.05, 3), note(11.05, 7, 0.4)]
        self.assertEqual(verdicts(check(spans, [(10.0, "start", "3")], close_after=1.5)),
                         ["whole", "whole"])
        self.assertEqual(verdicts(check(spans[:1], [(10.0, "start", "3")], close_after=1.5)),
                         ["whole", "missing"])

    def test_the_count_is_read_as_the_program_reads_it(self):
        cases = [("0x3", 3), ("$2", 2), ("x1", 1), (" 1", 1), ("+2", 2), ("003", 3),
                 ("1\t2", 1), (" 2 ", None), ("3.0", None), ("9" * 12, None), ("-1", -1),
                 ("$FFFFFFFF", -1), ("2🎹", "unsure"), ("다섯", None), ("", None), (None, "unsure")]
        for text, count in cases:
            with self.subTest(text):
                self.assertEqual(soak_notes.start_count(text), count)

    def test_a_refused_count_clears_the_questions_and_an_error_keeps_them(self):
        quiz = [note(10.05, 3)]
        # After "-1" listen again has nothing to play; after "3.0" (an error box) it replays.
        self.assertEqual(verdicts(check(quiz, [(10.0, "start", "1"), (12.0, "start", "-1"),
                                               (13.0, "again", None)])), ["whole"])
        self.assertEqual(verdicts(check(quiz, [(10.0, "start", "1"), (12.0, "start", "3.0"),
                                               (13.0, "again", None)])), ["whole", "missing"])


def listen_to_all(click, last_key, cut_at=None):
    """Its notes from a click, up to last_key; the last one cut at cut_at."""
    spans = []
    for k in range(last_key + 1):
        start = click + soak_notes.LATENCY_S + soak_notes.ALL_FIRST_S + k * 1.21
        end = start + (1.0 if k == soak_notes.LAST_KEY else 1.21)
        spans.append(note(start, k, (min(end, cut_at) if cut_at else end) - start))
    return spans


class ListenToAll(unittest.TestCase):
    def test_stopped_by_its_button_the_note_then_sounding_may_be_short(self):
        spans = listen_to_all(10.0, 2, cut_at=13.55)
        checker = check(spans, [(10.0, "all", None), (13.5, "all", None)])
        self.assertEqual(verdicts(checker), ["whole"] * 3)

    def test_a_note_missing_in_its_run_fails(self):
        spans = [s for s in listen_to_all(10.0, 4, cut_at=15.95) if s[2] != 2]
        checker = check(spans, [(10.0, "all", None), (15.9, "all", None)])
        self.assertEqual(verdicts(checker), ["whole", "whole", "missing", "whole", "whole"])

    def test_played_to_its_end_it_ends_itself_and_the_next_click_starts_it_again(self):
        first = listen_to_all(10.0, 14)
        second = listen_to_all(40.0, 1, cut_at=42.35)
        checker = check(first + second, [(10.0, "all", None), (40.0, "all", None),
                                         (42.3, "all", None)])
        self.assertEqual(verdicts(checker), ["whole"] * 17)

    def test_a_key_clicked_into_it_plays_where_the_pointer_is_and_stalls_it(self):
        # Key 5 clicked while key 2 sounds; the pointer stands on key 2, so key 2 sounds, with
        # no gap before it. The next click on listen-to-all only switches it off: silence.
        spans = listen_to_all(10.0, 2, cut_at=13.2)
        spans.append(note(13.2, 2, attack=False))
        checker = check(spans, [(10.0, "all", None), (13.2, "key", 5), (16.0, "all", None),
                                (20.0, "key", 8)])
        self.assertEqual(verdicts(checker), ["whole", "whole", "whole", "missing"])
        self.assertEqual(checker.all_state, "off")

    def test_a_run_of_notes_into_it_starts_where_planned_even_with_no_attack(self):
        # A quiz clicked while key 3 sounds: its first note follows with no gap. A note of the
        # quiz's later, within what a killed server long before still allows, is not it.
        spans = listen_to_all(5.0, 3, cut_at=10.05)
        spans += [note(10.05, 7, attack=False), note(11.05, 2), note(12.05, 9)]
        spans += [note(14.05, 7), note(15.05, 2), note(16.05, 9)]
        checker = check(spans, [(5.0, "all", None), (10.0, "start", "3"), (14.0, "again", None)],
                        [(2.0, 2.2, "restart")])
        self.assertEqual(verdicts(checker), ["whole"] * 10)

    def test_a_click_during_a_run_that_ends_it_on_the_last_key_waits_for_its_second(self):
        # A quiz into stalled listen-to-all ends on key 14: its tick then holds the window for
        # a second after the quiz's last note. Listen-to-all clicked during that note is taken
        # only then, and its first note comes a second later than the click would say.
        spans = listen_to_all(5.0, 1, cut_at=7.0) + [note(7.0, 1, attack=False)]
        spans += [note(8.95, 10), note(9.95, 14)]
        spans += listen_to_all(12.1, 1, cut_at=14.05)
        checker = check(spans, [(5.0, "all", None), (7.0, "key", 3), (8.9, "start", "2"),
                                (10.5, "all", None), (14.0, "all", None)])
        self.assertEqual(verdicts(checker), ["whole"] * 6)

    def test_clicks_that_waited_for_the_note_before_them_do_not_make_the_sound_late(self):
        # Key 5 and listen-to-all are clicked while the note before each still holds the
        # window: each comes when that note is over, which is not lateness of the sound. A
        # quiz clicked into listen-to-all is then heard at once, its note with no gap.
        spans = [note(10.05, 3), note(11.05, 5)] + listen_to_all(12.0, 1, cut_at=14.55)
        spans.append(note(14.55, 9, attack=False))
        checker = check(spans, [(10.0, "key", 3), (10.5, "key", 5), (11.3, "all", None),
                                (14.5, "start", "1"), (17.0, "all", None)])
        self.assertEqual(verdicts(checker), ["whole"] * 5)

    def test_a_key_clicked_into_it_the_server_stopped_where_its_pitch_is_read(self):
        # Taken from a soak: key 12 clicked while key 1 sounds plays key 1 again, with no
        # attack of its own, and the server stops for 200 ms 0.3 s into it, where its pitch is
        # read. Read after the stop, key 1 sounds on.
        spans = listen_to_all(88.14, 1, cut_at=90.64) + [note(90.84, 1, 0.52, attack=False)]
        checker = check(spans, [(88.14, "all", None), (90.30, "key", 12)],
                        [(90.64, 90.84, "stop-200ms")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole"] * 3)

    def test_running_late_a_click_cuts_it_as_late_as_the_sound_runs(self):
        # A key clicked after a killed server is heard a second late; listen-to-all, clicked
        # while that note sounds, follows it. A quiz clicked 0.4 s before listen-to-all's key 7
        # is due still hears key 7 begin (the sound runs 0.45 s late), then follows with no gap.
        spans = [note(53.0, 5)] + listen_to_all(53.95, 6)
        key7 = spans[-1][0] + 1.21
        spans += [note(key7, 7, 0.05), note(key7 + 0.05, 11, attack=False), note(key7 + 1.05, 1)]
        checker = check(spans, [(52.0, "key", 5), (53.5, "all", None), (key7 - 0.4, "start", "2")],
                        [(50.0, 50.2, "restart")])
        self.assertEqual(verdicts(checker), ["whole"] * 10)


class WhatNobodyForesaw(unittest.TestCase):
    def test_after_keyboard_presses_notes_are_not_expected_until_listen_to_all_tells(self):
        # Space pressed listen-to-all; a later click on it stops it: nothing is expected, and
        # what was heard is counted apart. The click after that starts it again.
        pressed = listen_to_all(10.0, 3, cut_at=14.5)
        again = listen_to_all(20.0, 1, cut_at=22.35)
        checker = check(pressed + again, [(10.0, "keys", None), (14.5, "all", None),
                                          (20.0, "all", None), (22.3, "all", None)])
        summary, failed, extra = checker.report(origin=0.0)
        self.assertEqual(failed, [])
        self.assertEqual(extra, [])
        self.assertIn("4 after keyboard presses", summary)
        self.assertEqual(verdicts(checker), ["whole", "whole"])

    def test_a_fault_that_may_have_swallowed_a_restart_leaves_it_unknown(self):
        # Not known whether space started listen-to-all; the click at 20 s may have started it
        # again, and the sink suspended at 20.4 s took its first note. The key clicked after
        # that may play at its pointer, so any key will do; with no fault there it is off, and
        # the key clicked must sound.
        spans = [note(23.05, 8)]
        actions = [(10.0, "keys", None), (20.0, "all", None), (23.0, "key", 3)]
        suspended = check(spans, actions, [(20.4, 20.7, "suspend")])
        self.assertEqual(suspended.report(origin=0.0)[1], [])
        self.assertEqual(verdicts(check(spans, actions)), ["missing"])

    def test_a_click_on_it_cut_before_its_first_note_leaves_it_unknown(self):
        # Not known whether space started listen-to-all; the click at 20 s may have started it,
        # and a quiz clicked before its first note was due cuts it, stalled at the quiz's key.
        # The key clicked next may then play at the pointer: any key will do.
        spans = [note(20.54, 1, 1.25), note(21.85, 1)]
        checker = check(spans, [(10.0, "keys", None), (20.0, "all", None),
                                (20.49, "start", "x1"), (21.8, "key", 6)])
        self.assertEqual(verdicts(checker), ["whole", "whole"])

    def test_a_lag_that_shrank_does_not_hide_its_first_note(self):
        # After a killed server a key is heard 1.45 s late. Listen-to-all, clicked while it
        # sounds and when its state is not known, follows it at once, 0.45 s behind its click:
        # it plays, and the quiz clicked into it (as late) stalls it at the quiz's key, where
        # the next key clicked plays.
        spans = [note(55.0, 5)] + listen_to_all(55.95, 1, cut_at=58.5)
        spans += [note(58.5, 9), note(59.55, 9)]
        checker = check(spans, [(53.5, "key", 5), (55.2, "keys", None), (55.5, "all", None),
                                (58.0, "start", "1"), (59.5, "key", 2)],
                        [(50.0, 50.2, "restart")])
        self.assertEqual(verdicts(checker), ["whole"] * 5)

    def test_the_key_0_after_the_next_click_is_that_clicks(self):
        # Not known whether space started listen-to-all: the click at 20 s tells, by what
        # follows it, but not by what follows the click after it.
        second = listen_to_all(21.0, 2, cut_at=24.45)
        checker = check(second, [(10.0, "keys", None), (20.0, "all", None), (21.0, "all", None),
                                 (24.4, "all", None)])
        self.assertEqual(verdicts(checker), ["whole"] * 3)

    def test_a_key_0_right_after_the_next_click_is_not_taken_for_listen_to_all(self):
        # Taken from a soak: listen-to-all's state not known, a click on it switched it off;
        # the quiz clicked next happened to begin with key 0. That key 0 is the quiz's, and
        # listen again replays the quiz.
        quiz = [note(64.08, 0), note(65.09, 14), note(66.09, 12)]
        again = [note(70.05, 0), note(71.05, 14), note(72.05, 12)]
        checker = check(quiz + again, [(55.0, "keys", None), (61.87, "all", None),
                                       (64.02, "start", "3"), (70.0, "again", None)])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole"] * 6)

    def test_listen_to_all_after_a_quiz_ending_on_the_top_key_may_not_wait(self):
        # Taken from a soak: not known whether space started listen-to-all, a quiz of one
        # played key 14 into it. Had it run, its tick would hold the window a second after that
        # note; it had not, and listen-to-all, clicked just after the note, is heard at once.
        quiz = [note(20.05, 14)]
        spans = quiz + listen_to_all(21.3, 1, cut_at=24.05)
        checker = check(spans, [(10.0, "keys", None), (20.0, "start", "1"), (21.3, "all", None),
                                (24.0, "all", None)])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole"] * 3)

    def test_a_count_xdotool_may_not_have_typed_whole_expects_nothing(self):
        checker = check([note(10.05, 4), note(11.05, 9)], [(10.0, "start", "2🎹")])
        self.assertEqual(checker.expected, [])
        self.assertIn("2 after keyboard presses", checker.report(0.0)[0])


class AnErrorBox(unittest.TestCase):
    """A box answered after an action may have been up when the action clicked: the click
    then fell on the box, which took it."""

    def test_a_key_click_the_box_may_have_taken_does_not_take_the_next_clicks_note(self):
        # Taken from the one-hour soak: space pressed Start into a count it refuses, and the
        # box came up again; the key clicked then was answered by nothing. The next key's note
        # is that key's. With no box answered after the first click, it must sound.
        spans = [note(3385.80, 0, 0.95)]
        actions = [(3385.30, "keys", None), (3385.45, "key", 8), (3385.69, "key", 0)]
        boxed = check(spans, actions[:2] + [(3385.68, "box", 3385.40)] + actions[2:])
        self.assertEqual(boxed.report(0.0)[1], [])
        self.assertEqual(verdicts(boxed), ["excused", "whole"])
        self.assertEqual(verdicts(check(spans, actions)), ["whole", "missing"])

    def test_a_listen_to_all_click_the_box_may_have_taken_leaves_it_unknown(self):
        # Taken from the one-hour soak: a second box came up as the first was answered, and
        # the click that would have stopped listen-to-all fell on it. Listen-to-all played on,
        # and the next click on it stopped it.
        spans = listen_to_all(10.0, 4, cut_at=15.1)
        actions = [(10.0, "all", None), (12.0, "all", None), (15.05, "all", None)]
        boxed = check(spans, actions[:2] + [(12.6, "box", 11.95)] + actions[2:])
        self.assertEqual(boxed.report(0.0)[1], [])
        self.assertNotEqual(check(spans, actions).report(0.0)[1], [])


class AKilledServer(unittest.TestCase):
    def assert_cases(self, cases, faults):
        """(name, actions, spans, verdicts expected) cases: none fails, each as expected."""
        for name, actions, spans, expected in cases:
            with self.subTest(name):
                checker = check(spans, actions, faults)
                self.assertEqual(checker.report(0.0)[1], [])
                self.assertEqual(verdicts(checker), expected)

    def test_what_was_played_while_it_was_away_comes_late_and_all_after_it(self):
        # A quiz of two: the first note cut by the kill, the second played once a new server
        # is up, right after listen again was clicked. The run heard from there has one note
        # more than listen again plays, so its first is the quiz's; listen again follows it,
        # and the next quiz follows that, a second late.
        spans = [note(58.42, 3, 0.45), note(61.35, 5), note(62.35, 3), note(63.35, 5),
                 note(64.35, 8)]
        checker = check(spans, [(58.32, "start", "2"), (61.29, "again", None),
                                (63.69, "start", "1")], [(58.87, 59.03, "restart")])
        self.assertEqual(verdicts(checker), ["excused", "whole", "whole", "whole", "whole"])
        self.assertEqual(checker.report(0.0)[1], [])

    def test_a_quiz_that_lost_a_note_to_the_kill_may_have_drawn_fewer_questions(self):
        # Taken from a soak: a quiz of two clicked just after the kill. Its first Play found no
        # server and raised an error box, which ended the quiz with one question drawn; listen
        # again then replays one note, and the next quiz follows at once. Its keys are what
        # the last listen again hears.
        spans = [note(60.87, 11), note(61.87, 9, 1.05), note(62.92, 13), note(63.92, 0),
                 note(64.92, 4, 1.09), note(66.01, 13), note(67.01, 0), note(68.01, 4, 0.95)]
        checker = check(spans, [(58.84, "start", "+2"), (59.35, "key", 11), (60.98, "again", None),
                                (62.41, "start", "\t"), (62.88, "start", "3"),
                                (65.96, "again", None)], [(58.77, 60.64, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["excused"] * 2 + ["whole"] * 7)

    def test_a_kill_still_under_way_when_the_soak_ends_excuses_what_it_cut(self):
        # Taken from a soak: the session writes a fault as it begins and again once the server
        # is back. The last kill came as the soak closed, and cut listen-to-all's key 1.
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "faults")
            with open(path, "w") as f:
                f.write("100.000000 - stop-20ms\n100.000000 100.020000 stop-20ms\n"
                        "120.500000 - restart\n")
            faults = soak_notes.read_faults(path, now=125.0)
        self.assertEqual(faults, [(100.0, 100.02, "stop-20ms"), (120.5, 125.0, "restart")])
        spans = listen_to_all(118.9, 1, cut_at=121.32)
        checker = check(spans, [(118.9, "all", None)], faults, close_after=3.1)
        self.assertEqual(verdicts(checker), ["whole", "excused"])

    def test_a_note_may_come_late_for_a_while_after_the_new_server_is_up(self):
        restart = [(10.0, 10.2, "restart")]
        cases = [(11.0, "excused"), (16.0, "whole"), (30.0, "missing")]
        for click, verdict in cases:
            with self.subTest(click):
                late = [note(click + 0.9, 5)] if click > 11 else []
                self.assertEqual(verdicts(check(late, [(click, "key", 5)], restart)), [verdict])

    def test_a_click_after_a_late_run_follows_its_sound_not_a_lag_behind(self):
        # Taken from a soak: a quiz clicked while the server was away comes 1.5 s late, and the
        # quizzes clicked after it follow the sound where it ends, however soon that is after
        # their click; the sound does not stay a lag behind each click once the window is idle.
        spans = [note(5.45, 1), note(6.45, 13), note(7.45, 6), note(8.45, 0), note(9.45, 5),
                 note(10.45, 8), note(11.45, 4), note(12.45, 7), note(13.45, 12),
                 note(14.45, 4), note(15.57, 14)]
        checker = check(spans, [(3.91, "start", "3"), (7.30, "start", "1"),
                                (8.55, "start", "3"), (12.19, "start", "3"),
                                (15.50, "start", "1")], [(3.24, 5.13, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker)[-1], "whole")

    def test_a_note_held_behind_a_late_one_leaves_no_lag_behind(self):
        # Taken from the one-hour soak: keyboard presses leave listen-to-all's state unknown. A
        # quiz of one clicked while the server was away comes 1.3 s late, and listen again,
        # clicked meanwhile, follows it back to back: late by the note before it, not by the
        # server. The next listen again and the key click after it each follow the sound at once.
        spans = [note(248.83, 2), note(249.83, 2), note(250.83, 2), note(251.83, 2, 0.95)]
        checker = check(spans, [(246.43, "keys", None), (247.51, "start", "1"),
                                (248.58, "again", None), (250.36, "again", None),
                                (251.65, "key", 11)], [(246.63, 248.51, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole"] * 4)

    def test_a_first_question_the_kill_cut_as_it_began_is_still_a_question(self):
        # Taken from the one-hour soak: a quiz of three, its first note cut by the kill 0.05 s
        # in, too short for a pitch; the other two come once a new server is up. Listen again
        # replays all three, the first whole: its key was not known, so any key will do.
        spans = [note(1433.54, -1, 0.05), note(1436.28, 12), note(1437.28, 2),
                 note(1438.28, 10), note(1439.28, 12), note(1440.28, 2)]
        checker = check(spans, [(1433.42, "start", "3"), (1436.53, "again", None)],
                        [(1433.59, 1435.32, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["excused"] + ["whole"] * 5)

    def test_after_a_question_cut_as_it_began_a_question_not_heard_may_end_the_quiz(self):
        # Taken from a soak: as above, but the second question never came: its Play found no
        # server and raised the error box, which ends the quiz. Listen again then replays the
        # one question drawn.
        spans = [note(58.44, -1, 0.04), note(62.40, 11)]
        checker = check(spans, [(58.40, "start", "+2"), (62.32, "again", None)],
                        [(58.49, 60.29, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["excused", "excused"])

    def test_a_key_played_while_it_was_away_may_sound_after_the_next_click(self):
        # Clicked before the new server keeps time, key 5 sounds right after the quiz clicked
        # next, and the quiz's note follows it: listen again hears that note, not key 5. So too
        # where listen-to-all's state is not known and any key would do. A key the kill took is
        # not the same key clicked again later.
        restart = [(10.0, 12.0, "restart")]
        quiz = [(12.5, "key", 5), (13.0, "start", "1"), (17.0, "again", None)]
        heard = [note(13.3, 5), note(14.3, 8), note(17.05, 8)]
        cases = [
            ("its own key", quiz, heard, ["whole"] * 3),
            ("the key clicked, listen-to-all not known", [(5.0, "keys", None)] + quiz, heard,
             ["whole"] * 3),
            ("lost, then clicked again",
             [(12.5, "key", 5), (13.2, "key", 6), (16.2, "key", 5), (17.2, "key", 6)],
             [note(13.3, 6), note(16.25, 5), note(17.25, 6)], ["excused"] + ["whole"] * 3),
        ]
        self.assert_cases(cases, restart)

    def test_a_note_sent_just_before_the_kill_is_lost_with_it(self):
        # Taken from a soak: a quiz clicked 10 ms before the kill loses its first note; its
        # other two come once the new server is up, and the next quiz and a key follow them.
        spans = [note(12.9, 0), note(13.9, 1), note(14.9, 9), note(15.9, 4), note(16.9, 1),
                 note(17.9, 3), note(19.05, 10)]
        checker = check(spans, [(10.03, "start", "3"), (14.26, "start", "3"),
                                (17.69, "key", 3), (19.0, "key", 10)],
                        [(10.04, 11.8, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["excused"] + ["whole"] * 7)

    def test_a_quiz_note_of_unknown_key_after_the_next_click_is_told_by_the_count(self):
        # Its second note played while the server was away, a quiz of two sounds it right after
        # the next quiz was clicked. The run heard there has one note more than that quiz
        # plays, so its first is the late note, and listen again replays the next quiz's.
        restart = [(10.9, 12.5, "restart")]
        quiz = [note(10.05, 3)]
        cases = [
            ("one note more than the next quiz plays",
             [(10.0, "start", "2"), (12.6, "start", "2"), (17.0, "again", None)],
             quiz + [note(12.7, 4), note(13.7, 7), note(14.7, 9), note(17.05, 7),
                     note(18.05, 9)], ["whole"] * 6),
            ("as many as it plays: the late note was lost",
             [(10.0, "start", "2"), (12.6, "start", "2"), (17.0, "again", None)],
             quiz + [note(12.7, 7), note(13.7, 9), note(17.05, 7), note(18.05, 9)],
             ["whole", "excused"] + ["whole"] * 4),
            ("the click after the next follows it with no gap",
             [(10.0, "start", "2"), (12.6, "key", 5), (13.2, "key", 6)],
             quiz + [note(12.7, 5), note(13.7, 6)], ["whole", "excused", "whole", "whole"]),
        ]
        self.assert_cases(cases, restart)

    def test_a_lag_that_shrinks_note_by_note_is_followed_by_the_keys_clicked(self):
        # Taken from a soak: a new server plays a quiz clicked while it came up 2 s late, and
        # each click after it less late. Listen-to-all's state is not known, so any key will
        # do for a click; the key clicked, where it sounds, is that click's note.
        spans = [note(12.12, 14), note(13.12, 10), note(14.12, 10), note(15.12, 14),
                 note(16.12, 10), note(18.05, 14), note(19.05, 10)]
        checker = check(spans, [(5.0, "keys", None), (10.14, "start", "2"), (12.2, "key", 10),
                                (14.0, "key", 14), (15.4, "key", 10), (18.0, "again", None)],
                        [(10.0, 11.75, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])

    def test_once_stalled_listen_to_all_leaves_no_lag_behind(self):
        # Taken from a soak: listen-to-all runs a second late after a killed server, and a quiz
        # clicked into it stalls it. The quiz clicked next follows where that note ends, not a
        # lag behind its click, and listen again follows it.
        spans = [note(54.45, 4)] + [note(55.93 + 1.21 * k, k, 1.21) for k in range(3)]
        spans += [note(58.76, 8), note(59.76, 9), note(60.76, 9)]
        checker = check(spans, [(53.4, "key", 4), (54.5, "all", None), (57.86, "start", "1"),
                                (59.5, "start", "x1"), (59.9, "again", None)],
                        [(50.0, 50.2, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole"] * 7)

    def test_a_question_cut_by_the_kill_is_no_key_to_expect_again(self):
        # The kill cut the quiz's second note after 0.08 s, too short to tell its pitch (read
        # 45 cents off key 0); listen again then plays it whole as key 1.
        spans = [note(10.05, 11), note(11.05, 0, 0.08, cents=45), note(17.05, 11),
                 note(18.05, 1), note(19.05, 8)]
        checker = check(spans, [(10.0, "start", "3"), (17.0, "again", None)],
                        [(11.13, 12.9, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])

    def test_listen_to_all_started_from_silence_leaves_no_lag_behind(self):
        # Taken from a soak: a key heard 1.2 s late after a killed server; listen-to-all
        # clicked as that note ends starts at once, and a quiz clicked before its key 0 was
        # due cuts it before it sounds, and is heard at once.
        spans = [note(56.25, 5), note(57.72, 9)]
        checker = check(spans, [(55.0, "key", 5), (57.2, "all", None), (57.68, "start", "1")],
                        [(50.0, 50.2, "restart")])
        self.assertEqual(checker.report(0.0)[1], [])
        self.assertEqual(verdicts(checker), ["whole", "whole"])


if __name__ == "__main__":
    unittest.main()
