# Functions as clang writes them, with its figures after (which leave the pushed arguments of a
# call out), the stack protector's canary checked, an alias and a recursion the driver declares
# (which returns at its base case).
	.text
	.globl	kzArguments
	.type	kzArguments, @function
kzArguments:
	push	%rbx
	sub	$8, %rsp
	mov	%gs:0x28, %rax
	mov	%rax, (%rsp)
	push	$1
	push	$2
	call	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
	mov	%gs:0x28, %rcx
	cmp	16(%rsp), %rcx
	jne	1f
	add	$24, %rsp
	pop	%rbx
	jmp	__x86_return_thunk
1:	call	__stack_chk_fail
	.size	kzArguments, .-kzArguments
	.globl	kzAlias
	.type	kzAlias, @function
	.set	kzAlias, kzArguments
	.globl	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
	.type	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE, @function
_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE:
	push	%rbx
	mov	%rsp, %rbx
	test	%rdi, %rdi
	je	1f
	mov	8(%rdi), %rdi
	call	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
1:	mov	%rbx, %rsp
	pop	%rbx
	.byte	0x2e
	call	__x86_indirect_thunk_rax
	ret
	.size	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE, .-_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
