import { describe, expect, it } from 'vitest';
import { cardDescription, skillIdFromText, skillText } from './skills';

describe('skillText', () => {
  it('names the purpose when there is a description', () => {
    expect(skillText({ name: ' review ', description: ' Careful review ', instructions: '\nRead every diff.\nBe terse.\n' })).toBe(
      [
        'Use this saved skill in this terminal.',
        '',
        'Skill: review',
        'Purpose: Careful review',
        '',
        'Instructions:',
        'Read every diff.\nBe terse.',
        '',
        'Acknowledge that the skill is loaded, then apply it whenever it is relevant.',
      ].join('\n'),
    );
  });

  it('goes straight from the name to an empty line without one', () => {
    expect(skillText({ name: 'lint', description: '  ', instructions: 'Run the linter.' })).toBe(
      'Use this saved skill in this terminal.\n\nSkill: lint\n\nInstructions:\nRun the linter.\n\n' +
        'Acknowledge that the skill is loaded, then apply it whenever it is relevant.',
    );
  });
});

describe('cardDescription', () => {
  it.each([
    [{ description: 'Short one', instructions: 'ignored' }, 'Short one'],
    [{ description: '', instructions: '  Do\n\tthis   now ' }, 'Do this now'],
    [{ description: 'd'.repeat(78), instructions: '' }, 'd'.repeat(78)],
    [{ description: 'd'.repeat(79), instructions: '' }, `${'d'.repeat(75)}...`],
    [{ description: '', instructions: 'word '.repeat(30) }, `${'word '.repeat(15).slice(0, 75)}...`],
  ])('%j', (fields, text) => {
    expect(cardDescription({ name: 'n', ...fields })).toBe(text);
  });
});

it.each([
  ['korvel-skill:skill-abc', 'skill-abc'],
  ['  korvel-skill:skill-abc\n', 'skill-abc'],
  ['korvel-skill:', null],
  ['skill-abc', null],
  ['see korvel-skill:x', null],
])('skill id in dropped text %j', (text, id) => {
  expect(skillIdFromText(text)).toBe(id);
});
